// A line buffer: the text of one granted log line (it may span several text lines), filled by the
// caller and handed back to the writer's commit.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

#if defined(__GNUC__)
#define WREN_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define WREN_PRINTF_FORMAT(fmt, args)
#endif

namespace wren::log {
// Formatted text is cut to the writer's formatting buffer: at most this many bytes less one.
constexpr size_t kFormatBufferSize = 16384;
// One indentation unit per open method trace.
constexpr std::string_view kIndentUnit = "     ";
}  // namespace wren::log

class CLogLine {
  public:
    explicit CLogLine(DWORD level) : level_(level) {}

    DWORD Level() const { return level_; }
    const std::string& Text() const { return text_; }

    void Append(std::string_view text) { text_.append(text); }
    void Append(char c) { text_.push_back(c); }
    // printf-style; the formatted piece is cut to kFormatBufferSize - 1 bytes, never overflows.
    void AppendF(const char* format, ...) WREN_PRINTF_FORMAT(2, 3);
    void AppendV(const char* format, va_list args);
    void Indent(LONG depth);
    void EndLine() { text_.push_back('\n'); }

  private:
    DWORD level_;
    std::string text_;
};
