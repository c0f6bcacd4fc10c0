/*
 * Appends printf-style text in two passes, one to measure and one to write directly into the
 * line's string, and adds the trace indentation.
 */
#include "logging/log_line.h"

#include <algorithm>
#include <cstdio>

void CLogLine::AppendF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

void CLogLine::AppendV(const char* format, va_list args) {
    if (!format)
        return;
    va_list measure;
    // The measuring pass consumes its argument list, so it works on a copy and leaves `args` for
    // the second pass.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return;
    const size_t length = std::min(static_cast<size_t>(needed), wren::log::kFormatBufferSize - 1);
    const size_t start = text_.size();
    // The extra byte is for vsnprintf's terminator: "abc" grows the string by 4, and the last
    // resize trims that to 3.
    text_.resize(start + length + 1);
    std::vsnprintf(text_.data() + start, length + 1, format, args);
    text_.resize(start + length);
}

void CLogLine::Indent(LONG depth) {
    for (LONG i = 0; i < depth; ++i) text_.append(wren::log::kIndentUnit);
}
