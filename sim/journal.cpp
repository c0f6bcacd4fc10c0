/*
 * Keeps a log of calls and decides which calls are to fail. Record turns a call into one
 * tab-separated line, which goes to the open file, if there is one, and to a bounded list in
 * memory that Text joins. Check is independent of the log: it runs an operation's name past the
 * rules in the order they were added and uses up their counters as it goes. Each class guards its
 * state with a mutex of its own.
 */
#include "sim/journal.h"

#include <charconv>

namespace wren::sim {

Journal::~Journal() {
    if (file_)
        std::fclose(file_);
}

void Journal::SetFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The path is remembered even when opening fails, so giving the same path again returns here
    // without another try.
    if (path == filePath_)
        return;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    filePath_ = path;
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "a");
        if (!file_)
            std::fprintf(stderr, "wren-sim: cannot open the journal file '%s'\n", path.c_str());
    }
}

void Journal::Record(std::string_view operation, const Args& args, HRESULT hr, DWORD status) {
    // "op<TAB>name=value;...<TAB>0x%08X<TAB>%u", built without a format string.
    size_t size = operation.size() + 32;
    for (const auto& [name, value] : args) size += name.size() + value.size() + 2;
    std::string line;
    line.reserve(size);
    line += operation;
    line += '\t';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            line += ';';
        line += args[i].first;
        line += '=';
        line += args[i].second;
    }
    char tail[32];
    char* t = tail;
    *t++ = '\t';
    *t++ = '0';
    *t++ = 'x';
    const auto code = static_cast<uint32_t>(hr);
    for (int shift = 28; shift >= 0; shift -= 4) *t++ = "0123456789ABCDEF"[(code >> shift) & 0xF];
    *t++ = '\t';
    t = std::to_chars(t, tail + sizeof tail, static_cast<uint32_t>(status)).ptr;
    line.append(tail, static_cast<size_t>(t - tail));
    // The line is built before the lock is taken; under it, file and list receive entries in the
    // same order.
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
    // A long-running process keeps the latest calls only; the file keeps them all.
    if (lines_.size() >= kMaxLines)
        lines_.pop_front();
    lines_.push_back(std::move(line));
}

std::string Journal::Text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& l : lines_) text += l + "\n";
    return text;
}

void Journal::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void FaultRules::Add(const Fault& fault) {
    std::lock_guard lock(mutex_);
    // nth counts from 1: nth 3 lets two matching calls pass, while 0 and 1 both fail the first.
    rules_.push_back({fault, fault.nth > 0 ? fault.nth - 1 : 0});
}

void FaultRules::Clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

bool FaultRules::Check(std::string_view operation, HRESULT* hr, DWORD* status) {
    std::lock_guard lock(mutex_);
    bool fail = false;
    for (auto it = rules_.begin(); it != rules_.end();) {
        Rule& r = *it;
        if (r.fault.operation != operation && r.fault.operation != "*") {
            ++it;
            continue;
        }
        if (r.skip > 0) {
            --r.skip;
            ++it;
            continue;
        }
        // The first rule that is due supplies the result, but the loop goes on, so later matching
        // rules count this call too. Two due rules with count 1 are both spent by one call.
        if (!fail) {
            fail = true;
            *hr = r.fault.hr;
            *status = r.fault.status;
        }
        if (r.fault.count == 1) {
            it = rules_.erase(it);
            continue;
        }
        // A count of 0 is neither lowered nor erased, so such a rule stays until Clear.
        if (r.fault.count > 1)
            --r.fault.count;
        ++it;
    }
    return fail;
}

}  // namespace wren::sim
