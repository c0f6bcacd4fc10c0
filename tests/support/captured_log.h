// A log writer that keeps every line it is given (level and text, without indentation and line
// end), whatever the log settings say: for tests of rules that log through the writer they get.
#pragma once

#include <string>
#include <vector>

#include "logging/log.h"

namespace wren::test {

class CapturedLog : public CLog {
  public:
    struct Line {
        DWORD level;
        std::string text;
    };

    CLogLine* BeginLine(DWORD level) override { return new CLogLine(level); }
    void Commit(CLogLine* line, bool /*fromDestructor*/ = false) override {
        if (!line)
            return;
        std::string text = line->Text();
        text.erase(0, text.find_first_not_of(' '));
        while (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back({line->Level(), text});
        delete line;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Line& line : lines) texts.push_back(line.text);
        return texts;
    }
    void Clear() { lines.clear(); }

    std::vector<Line> lines;
};

}  // namespace wren::test
