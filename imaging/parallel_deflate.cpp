/*
 * Cuts incoming rows into bands, lets them be compressed in any order and hands the results to the
 * sink in input order. The caller's thread fills a band and submits it; with workers it enters two
 * queues, one they take from and one that keeps stream order. Submitting also emits the bands that
 * are done at the front of the second queue. The sink, the running checksum and the spare bands
 * belong to the caller's thread, so they need no lock. Finish has to follow the last WriteRows,
 * since it alone ends the stream.
 */
#include "imaging/parallel_deflate.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace wren::imaging {

// With 4 threads the window is 6 bands, so work can be queued while the caller waits for the
// oldest. With one thread or fewer no worker starts, and a window of 1 sends each band out as soon
// as it is submitted.
ParallelDeflate::ParallelDeflate(int level, int threads, size_t rowBytes, size_t rowsPerBand,
                                 Prepare prepare, Sink sink)
    : level_(level),
      rowBytes_(rowBytes),
      rowsPerBand_(rowsPerBand ? rowsPerBand : 1),
      prepare_(std::move(prepare)),
      sink_(std::move(sink)),
      previousRow_(rowBytes, 0),
      maxInFlight_(threads > 1 ? static_cast<size_t>(threads) + 2 : 1) {
    for (int i = 0; threads > 1 && i < threads; ++i)
        workers_.emplace_back([this] { WorkerLoop(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker could miss the wake-up between testing its condition
        // and going to sleep, and the join would hang.
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ParallelDeflate::WriteRows(const uint8_t* rows, size_t count) {
    while (count > 0) {
        if (!filling_)
            StartBand();
        // With 4 rows per band, 10 rows become two submitted bands of 4, and the last 2 stay in
        // filling_ until more rows or Finish arrive.
        const size_t room = rowsPerBand_ - filling_->input.size() / rowBytes_;
        const size_t take = count < room ? count : room;
        filling_->input.insert(filling_->input.end(), rows, rows + take * rowBytes_);
        // Kept because the caller's buffer may be gone when StartBand copies this row into the
        // next band.
        std::memcpy(previousRow_.data(), rows + (take - 1) * rowBytes_, rowBytes_);
        rows += take * rowBytes_;
        count -= take;
        rowsWritten_ += take;
        if (filling_->input.size() == rowBytes_ * rowsPerBand_)
            Submit(false);
    }
}

void ParallelDeflate::Finish() {
    if (finished_)
        return;
    finished_ = true;
    if (!filling_)
        StartBand();  // ends the stream, possibly with no data
    Submit(true);
    EmitFinished(true);
    // The checksum goes out most significant byte first, and is complete only once
    // EmitFinished(true) has combined every band.
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24),
                                static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    sink_(trailer, 4);
}

void ParallelDeflate::StartBand() {
    if (spare_.empty()) {
        filling_ = std::make_shared<Band>();
        filling_->input.reserve(rowBytes_ * rowsPerBand_);
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
        filling_->input.clear();
        filling_->done = false;
        filling_->failed = false;
    }
    if (rowsWritten_ > 0)
        filling_->before = previousRow_;
    else
        filling_->before.clear();
}

void ParallelDeflate::Submit(bool last) {
    std::shared_ptr<Band> band = std::move(filling_);
    band->last = last;
    if (!headerWritten_) {
        const uint8_t header[2] = {0x78, 0x01};  // deflate, 32K window
        sink_(header, 2);
        headerWritten_ = true;
    }
    if (workers_.empty()) {
        Compress(*band);
        band->done = true;
        std::lock_guard<std::mutex> lock(mutex_);
        inFlight_.push_back(band);
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inFlight_.push_back(band);
            queue_.push_back(band);
        }
        workReady_.notify_one();
    }
    // Keep the bands in flight bounded: wait for the oldest when the window is full.
    EmitFinished(false);
}

void ParallelDeflate::EmitFinished(bool all) {
    for (;;) {
        std::shared_ptr<Band> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (inFlight_.empty())
                return;
            const bool mustWait = all || inFlight_.size() >= maxInFlight_;
            if (mustWait)
                bandDone_.wait(lock, [&] { return inFlight_.front()->done; });
            else if (!inFlight_.front()->done)
                return;
            // Taken out under the lock, but written after its release, so a slow sink does not
            // hold up the workers.
            front = inFlight_.front();
            inFlight_.pop_front();
        }
        if (front->failed)
            throw std::runtime_error("compression failed");
        sink_(front->output.data(), front->outputBytes);
        // Combining depends on order and on the prepared length, not the input length. An empty
        // last band (checksum 1, length 0) leaves the total unchanged.
        adler_ = static_cast<uint32_t>(
            adler32_combine(adler_, front->adler, static_cast<z_off_t>(front->preparedBytes)));
        spare_.push_back(std::move(front));
    }
}

// Runs on several workers at once, so prepare_ must tolerate concurrent calls.
void ParallelDeflate::Compress(Band& band) const {
    std::vector<uint8_t>& prepared = band.prepared;
    const uint8_t* before = band.before.empty() ? nullptr : band.before.data();
    prepare_(before, band.input.data(), band.input.size(), &prepared);
    band.preparedBytes = prepared.size();
    band.adler =
        static_cast<uint32_t>(adler32(1, prepared.data(), static_cast<uInt>(prepared.size())));
    z_stream z{};
    // Negative window bits give raw deflate without header or trailer, which is what lets the
    // bands be joined into one stream.
    if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        band.failed = true;
        return;
    }
    const size_t bound = deflateBound(&z, prepared.size()) + 16;
    if (band.output.size() < bound)
        band.output.resize(bound);
    z.next_in = prepared.data();
    z.avail_in = static_cast<uInt>(prepared.size());
    z.next_out = band.output.data();
    z.avail_out = static_cast<uInt>(band.output.size());
    // A band that is not the last ends on a byte boundary without a final block.
    const int rc = deflate(&z, band.last ? Z_FINISH : Z_SYNC_FLUSH);
    band.failed = band.last ? rc != Z_STREAM_END : rc != Z_OK;
    band.outputBytes = band.output.size() - z.avail_out;
    deflateEnd(&z);
}

void ParallelDeflate::WorkerLoop() {
    for (;;) {
        std::shared_ptr<Band> band;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Reached with an empty queue only when stopping, so queued bands are still compressed
            // first.
            if (queue_.empty())
                return;
            band = queue_.front();
            queue_.pop_front();
        }
        Compress(*band);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so a caller that sees it also sees the band's finished output.
            band->done = true;
        }
        bandDone_.notify_all();
    }
}

}  // namespace wren::imaging
