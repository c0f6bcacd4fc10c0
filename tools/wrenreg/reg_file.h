// The .reg text format of registry exports: reading (untrusted input, never trusted to be well
// formed) and writing. Values carry their data as the registry stores it (REG_SZ and friends as
// UTF-16 with terminator).
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace wren::regfile {

struct Value {
    std::string name;     // UTF-8; empty for the default value ("@")
    bool remove = false;  // "name"=-
    DWORD type = 0;
    std::vector<BYTE> data;
    int line = 0;
};

struct Key {
    std::string path;     // full path with its hive, as written ("HKEY_LOCAL_MACHINE\\Software\\X")
    bool remove = false;  // [-path]
    std::vector<Value> values;
    int line = 0;
};

struct ParseResult {
    bool ok = false;
    int errorLine = 0;  // 1-based; 0 when the error is not on a line (encoding)
    std::string error;
    std::vector<Key> keys;
};

// Parses a whole file: UTF-8 (with or without BOM) or UTF-16LE with BOM; CRLF or LF.
ParseResult Parse(const std::string& bytes);

// The file text (UTF-8, LF). Fails (false, with a reason) for a name the format cannot carry.
bool Write(const std::vector<Key>& keys, std::string* text, std::string* error);

}  // namespace wren::regfile
