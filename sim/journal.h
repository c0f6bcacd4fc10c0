// The call journal and the fault rules of one scanner object.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/description.h"

namespace wren::sim {

using Args = std::vector<std::pair<std::string, std::string>>;

class Journal {
  public:
    ~Journal();
    // Every entry also goes to this file (appended); empty: none.
    void SetFile(const std::string& path);
    void Record(std::string_view operation, const Args& args, HRESULT hr, DWORD status);
    std::string Text() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    static constexpr size_t kMaxLines = 200000;
    std::deque<std::string> lines_;
    std::string filePath_;
    FILE* file_ = nullptr;
};

class FaultRules {
  public:
    void Add(const Fault& fault);
    void Clear();
    // Counts the call; true with the fault's hr and status when this call is to fail.
    bool Check(std::string_view operation, HRESULT* hr, DWORD* status);

  private:
    struct Rule {
        Fault fault;
        DWORD skip;  // matching calls still to pass
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
};

}  // namespace wren::sim
