// A zlib stream compressed in bands on several threads, as one stream: each band is deflated on
// its own (raw deflate ending on a byte boundary with a sync flush, the last one finished), the
// bands are written in order behind one zlib header, and the trailer's Adler-32 is combined from
// the bands'. Memory is bounded by the bands in flight, never the whole input. Private to imaging/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wren::imaging {

class ParallelDeflate {
  public:
    // Turns a band's raw bytes into what is deflated (PNG rows: the filter); `before` is the
    // band's preceding input row, `rowBytes` long; null for the first band.
    using Prepare = std::function<void(const uint8_t* before, const uint8_t* rows, size_t bytes,
                                       std::vector<uint8_t>* out)>;
    // Receives the compressed stream in order, on the caller's thread.
    using Sink = std::function<void(const uint8_t* data, size_t size)>;

    // threads <= 1 compresses on the caller's thread.
    ParallelDeflate(int level, int threads, size_t rowBytes, size_t rowsPerBand, Prepare prepare,
                    Sink sink);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    void WriteRows(const uint8_t* rows, size_t count);
    // The last band, the trailer; every band written. Throws std::runtime_error when
    // compression failed.
    void Finish();

  private:
    // Bands are reused once written, so their buffers are allocated (and faulted in) once per
    // stream, not once per band.
    struct Band {
        std::vector<uint8_t> before;
        std::vector<uint8_t> input;
        std::vector<uint8_t> prepared;
        std::vector<uint8_t> output;  // never shrinks; outputBytes of it are the band's
        size_t outputBytes = 0;
        uint32_t adler = 1;
        size_t preparedBytes = 0;
        bool last = false;
        bool done = false;
        bool failed = false;
    };
    void StartBand();
    void Submit(bool last);
    void Compress(Band& band) const;
    void EmitFinished(bool wait);
    void WorkerLoop();

    int level_;
    size_t rowBytes_;
    size_t rowsPerBand_;
    Prepare prepare_;
    Sink sink_;
    std::vector<uint8_t> previousRow_;
    size_t rowsWritten_ = 0;
    std::shared_ptr<Band> filling_;
    std::vector<std::shared_ptr<Band>> spare_;  // written bands, for reuse (caller's thread)
    bool headerWritten_ = false;
    uint32_t adler_ = 1;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable workReady_, bandDone_;
    std::deque<std::shared_ptr<Band>> inFlight_;  // in stream order
    std::deque<std::shared_ptr<Band>> queue_;     // waiting for a worker
    bool stopping_ = false;
    size_t maxInFlight_;
    std::vector<std::thread> workers_;
};

}  // namespace wren::imaging
