/*
 * Draws the state of one page at a time: StartPage resets it, Update turns bytes into a
 * percentage, and EndPage forces 100 and closes the page. Update and EndPage do nothing while no
 * page is open.
 */
#include "tools/wrenscan/progress.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace wren::scantool {

void Progress::StartPage(unsigned page, uint64_t totalBytes) {
    page_ = page;
    total_ = totalBytes;
    done_ = 0;
    startTick_ = GetTickCount64();
    // -1 matches no step, so the Draw(0) below always prints.
    lastShown_ = -1;
    open_ = true;
    Draw(0);
}

void Progress::Update(uint64_t bytesDone) {
    if (!open_)
        return;
    done_ = bytesDone;
    // A total of zero counts as complete, which also avoids the division.
    const unsigned percent = total_ ? static_cast<unsigned>(done_ * 100 / total_) : 100;
    Draw(percent > 100 ? 100 : percent);
}

void Progress::EndPage() {
    if (!open_)
        return;
    Draw(100);
    if (terminal_)
        err_ << "\n";
    err_.flush();
    open_ = false;
}

void Progress::Draw(unsigned percent) {
    // Output appears only when the step changes: without a terminal, 40 to 49 percent all give
    // step 4 and print one line.
    const int step = terminal_ ? static_cast<int>(percent) : static_cast<int>(percent / 10);
    if (step == lastShown_)
        return;
    lastShown_ = step;
    const uint64_t elapsed = GetTickCount64() - startTick_;
    const double mbPerSecond = elapsed ? (done_ / 1e6) / (elapsed / 1000.0) : 0.0;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f MB/s", mbPerSecond);
    if (!terminal_) {
        err_ << "Page " << page_ << ": " << step * 10 << "%";
        if (step > 0)
            err_ << " (" << rate << ")";
        err_ << "\n";
        err_.flush();
        return;
    }
    constexpr unsigned kBarWidth = 30;
    const unsigned filled = percent * kBarWidth / 100;
    std::string bar(filled, '#');
    bar.resize(kBarWidth, ' ');
    char percentText[8];
    std::snprintf(percentText, sizeof percentText, "%3u%%", percent);
    err_ << "\rPage " << page_ << " [" << bar << "] " << percentText << "  " << rate << "   ";
    err_.flush();
}

}  // namespace wren::scantool
