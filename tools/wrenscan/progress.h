// Progress of a scan on standard error: on a terminal one bar redrawn in place (page, percent,
// MB/s); otherwise a plain line at every tenth, so logs and pipes stay readable. Time comes from
// the platform clock.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace wren::scantool {

class Progress {
  public:
    Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    void StartPage(unsigned page, uint64_t totalBytes);
    void Update(uint64_t bytesDone);
    void EndPage();

  private:
    void Draw(unsigned percent);

    std::ostream& err_;
    bool terminal_;
    unsigned page_ = 0;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    uint64_t startTick_ = 0;
    int lastShown_ = -1;  // percent on a terminal, tenth otherwise
    bool open_ = false;
};

}  // namespace wren::scantool
