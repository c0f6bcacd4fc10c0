// The dumps the shared-log test writes from several processes at once: a scan window, a row dump
// of coefficients, the scan parameters and a capability record, each with values of the writer's
// own (`tag`), so that a dump torn apart or mixed with another cannot pass for a whole one.
#pragma once

#include <functional>
#include <vector>

#include "logging/wren_log.h"

namespace wren::test {

inline std::vector<std::function<void(CWrenLog&)>> DumpSequence(int tag) {
    std::vector<std::function<void(CWrenLog&)>> dumps;
    dumps.push_back([tag](CWrenLog& log) {
        _GEOM_CONTROL g{};
        g.originX = tag;
        g.resX = g.resY = 300 + tag;
        g.listXResSize = g.listYResSize = 25;
        for (int i = 0; i < 25; ++i) {
            g.listXRes[i] = 1000 * tag + i;
            g.listYRes[i] = 1000 * tag + 2 * i;
        }
        log.dump(g, 0);
    });
    dumps.push_back([tag](CWrenLog& log) {
        double values[18];
        for (int i = 0; i < 18; ++i) values[i] = tag + i / 100.0;
        log.dumpValues(18, 6, values, 0x40);
    });
    dumps.push_back([tag](CWrenLog& log) {
        SCANNER_PARAMETERS p{};
        p.PixelLeft = static_cast<DWORD>(tag);
        p.ScanMode = 1;
        p.ScanOptions = 0x7FBF;
        p.wGamma = static_cast<WORD>(1000 + tag);
        log.dump(p, 0);
    });
    dumps.push_back([tag](CWrenLog& log) {
        SCANNER_CAPABILITIES c{};
        c.wOpticalResolution = static_cast<WORD>(tag);
        c.dwScanModes = 0x1F;
        c.dwScanOptions = 0x7FBF;
        log.dump(c, 0);
    });
    return dumps;
}

}  // namespace wren::test
