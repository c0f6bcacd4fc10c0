// The log sink: passes every text it receives to the system log, one entry per line. With
// $WREN_LOGSINK_FILE set, the lines are also appended to that file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "log_sink_script.h"
#include "platform/server.h"
#include "platform/system.h"
#include "toolkit/companions.h"

namespace {

// Held from opening the file to closing it, so lines of texts written by different threads of this
// process do not mix.
std::mutex g_fileMutex;

class CLogSink : public ILogSink, public wren::ComObjectRoot {
  public:
    void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILogSink))
            return static_cast<ILogSink*>(this);
        return nullptr;
    }

    HRESULT Write(DWORD dwProcessId, LPCSTR szText, DWORD cbText) override {
        if (!szText)
            return E_POINTER;
        try {
            // Never read past the count the writer gave, terminated or not.
            const std::string text(szText, strnlen(szText, cbText));
            const char* path = std::getenv("WREN_LOGSINK_FILE");
            std::lock_guard lock(g_fileMutex);
            // A file that cannot be opened leaves the pointer null: the copy is skipped and the
            // system log still gets the lines.
            FILE* file = path && *path ? std::fopen(path, "a") : nullptr;
            size_t pos = 0;
            // The test includes pos == size so that the piece after the last newline is looked at
            // too; the loop ends once pos passes the size.
            while (pos <= text.size()) {
                size_t end = text.find('\n', pos);
                if (end == std::string::npos)
                    end = text.size();
                std::string line = text.substr(pos, end - pos);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Empty lines inside a text are kept, but the empty piece after a final newline is
                // not a line. "a\n\nb\n" gives "a", an empty line and "b"; an empty text gives
                // nothing.
                if (!line.empty() || end < text.size()) {
                    wren::WriteSystemLog("[" + std::to_string(dwProcessId) + "] " + line);
                    if (file)
                        std::fprintf(file, "[%u] %s\n", dwProcessId, line.c_str());
                }
                pos = end + 1;
            }
            if (file)
                std::fclose(file);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
};

wren::ServerModule g_module;
wren::ClassEntry g_objectMap[] = {
    wren::MakeClassEntry<CLogSink>(CLSID_LogSink, kLogSinkScript),
};
// Registers the class table while the module's static objects are constructed, after the two it
// uses.
struct ModuleInit {
    ModuleInit() { g_module.Init(g_objectMap, std::size(g_objectMap)); }
} g_moduleInit;

}  // namespace

WREN_SERVER_EXPORTS(g_module)
