#pragma once
// klbtool export's threads: records decoded on the caller's thread are
// formatted on worker threads and written in order by a writer thread.

#include "decode/Lasernode.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/CsvLines.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace klbtool {

// The records of the export on their way out: the decoder (the caller's
// thread) fills batches of records of one entry; formatting threads turn
// whole batches into text; one writer thread writes the texts to standard
// output strictly in the order the batches were filled. A fixed ring of
// batches bounds the memory, and batches are large, so that threads are
// woken a few hundred times for a 32 MiB segment, not tens of thousands.
// Without threads (none could be started) a batch is formatted and written
// at once.
class ExportPipeline {
public:
    explicit ExportPipeline(Out& out)
        : out_(out), workerCount_(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)), slots_(workerCount_ + 3)
    {
    }
    ~ExportPipeline() { Finish(); }
    ExportPipeline(const ExportPipeline&) = delete;
    ExportPipeline& operator=(const ExportPipeline&) = delete;

    // Room for `count` more records of entry `field`, the first of them with
    // the index `index`; Added tells how many were put there.
    LaserNode* Room(const std::string& field, uint64_t index, int32_t count)
    {
        if (filling_ && kBatchRecords - filling_->count < count) EndBatch();
        if (!filling_) {
            Batch& b = FreeSlot();
            if (!b.nodes) b.nodes.reset(static_cast<LaserNode*>(Huge(kBatchRecords * sizeof(LaserNode))));
            const size_t text = std::max(kBatchText, 2 * LineFormatter::LineRoom(field));
            if (b.textCapacity < text) {
                b.text.reset();
                b.textCapacity = 0;
                b.text.reset(static_cast<char*>(Huge(text)));
                b.textCapacity = text;
            }
            b.field = field;
            b.first = index;
            b.count = 0;
            b.ends.clear();
            filling_ = &b;
        }
        return filling_->nodes.get() + filling_->count;
    }
    // `count` records were put where Room said; their lines end with `end`
    // (the line break, or a time column and the line break).
    void Added(int32_t count, std::string_view end = "\n")
    {
        if (count <= 0) return;
        auto& ends = filling_->ends;
        if (ends.empty() || ends.back().second != end) ends.emplace_back(filling_->count, end);
        filling_->count += count;
    }

    // Hands the batch being filled on (the end of an entry).
    void EndBatch()
    {
        Batch* const b = filling_;
        filling_ = nullptr;
        if (!b || b->count == 0 || Failed()) return;
        b->formatted = 0;
        b->textSize = 0;
        if (!started_ && !direct_) Start();
        if (direct_) {
            b->formatted = FormatBatch(mainFormatter_, *b, 0);
            Write(*b, mainFormatter_);
            return;
        }
        const bool formatHere = workers_.empty();
        if (formatHere) b->formatted = FormatBatch(mainFormatter_, *b, 0);
        bool wakeWorker = false, wakeWriter = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++submitted_;
            if (formatHere) {
                b->ready = true;
                wakeWriter = writerWaiting_ && b == &slots_[written_ % slots_.size()];
                ++claimed_;
            }
            wakeWorker = idleWorkers_ > 0;
        }
        if (wakeWorker) work_.notify_one();
        if (wakeWriter) writable_.notify_one();
    }

    // Hands on what is filled, waits until everything is written and ends
    // the threads; false when a write failed.
    bool Finish()
    {
        EndBatch();
        if (started_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            work_.notify_all();
            writable_.notify_all();
            for (std::thread& t : workers_) t.join();
            workers_.clear();
            if (writer_.joinable()) writer_.join();
            started_ = false;
            stop_ = false;
        }
        return !Failed();
    }

    bool Failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    static constexpr int32_t kBatchRecords = 1 << 16;
    // Text room of a batch: a batch's lines normally fit (records are about
    // 35 bytes of text); the writer formats what does not (long entry names).
    static constexpr size_t kBatchText = 4u << 20;

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    // Memory for a batch, in huge pages where the system gives them: a
    // batch's memory is first touched in megabytes, and a page fault per
    // 4 KiB costs a quarter of the export's time on a virtual machine.
    static void* Huge(size_t n)
    {
        constexpr size_t kHugePage = 2u << 20;
        n = (n + kHugePage - 1) / kHugePage * kHugePage;
        void* const p = std::aligned_alloc(kHugePage, n);
        if (!p) throw std::bad_alloc();
        ::madvise(p, n, MADV_HUGEPAGE);  // only advice: without it, ordinary pages
        return p;
    }

    struct Batch {
        std::string field;  // the entry, as its CSV field
        uint64_t first = 0;  // index of the first record in the entry
        int32_t count = 0;
        // Runs of records whose lines end alike: where each run begins, and its end.
        std::vector<std::pair<int32_t, std::string>> ends;
        std::unique_ptr<LaserNode, Free> nodes;  // kBatchRecords
        std::unique_ptr<char, Free> text;
        size_t textCapacity = 0;
        size_t textSize = 0;
        int32_t formatted = 0;  // records whose lines are in `text` or written
        bool ready = false;  // formatted, for the writer (under mutex_)
    };

    // Formats the batch's records from `from` on, run by run, while they fit
    // into its text; returns the first record not formatted.
    static int32_t FormatBatch(LineFormatter& formatter, Batch& b, int32_t from)
    {
        size_t run = 0;
        while (run + 1 < b.ends.size() && b.ends[run + 1].first <= from) ++run;
        while (from < b.count) {
            const int32_t runEnd = run + 1 < b.ends.size() ? b.ends[run + 1].first : b.count;
            const std::string_view end = b.ends.empty() ? std::string_view("\n") : b.ends[run].second;
            const int32_t done = formatter.Format(b.field, b.first, b.nodes.get(), from, runEnd, b.text.get(),
                                                  b.textCapacity, b.textSize, end);
            if (done < runEnd) return done;  // the text is full
            from = runEnd;
            ++run;
        }
        return from;
    }

    // The slot the next batch fills, once the writer is done with it.
    Batch& FreeSlot()
    {
        if (started_) {
            std::unique_lock<std::mutex> lock(mutex_);
            while (submitted_ - written_ >= slots_.size()) {
                mainWaiting_ = true;
                free_.wait(lock);
                mainWaiting_ = false;
            }
        }
        return slots_[direct_ ? 0 : submitted_ % slots_.size()];
    }

    void Start()
    {
        out_.PutBlock({});  // what Out holds (the header) goes first
        try {
            writer_ = std::thread(&ExportPipeline::RunWriter, this);
        } catch (const std::system_error&) {
            direct_ = true;
            return;
        }
        started_ = true;
        for (unsigned i = 0; i < workerCount_; ++i) {
            try {
                workers_.emplace_back(&ExportPipeline::RunWorker, this);
            } catch (const std::system_error&) {
                break;  // fewer workers (with none, the caller formats)
            }
        }
    }

    void RunWorker()
    {
        LineFormatter formatter;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (claimed_ == submitted_ && !stop_) {
                ++idleWorkers_;
                work_.wait(lock);
                --idleWorkers_;
            }
            if (claimed_ == submitted_) return;  // stopped, and every batch is taken
            Batch& b = slots_[claimed_++ % slots_.size()];
            lock.unlock();
            if (!Failed()) b.formatted = FormatBatch(formatter, b, 0);
            lock.lock();
            b.ready = true;
            if (writerWaiting_ && &b == &slots_[written_ % slots_.size()]) {
                lock.unlock();
                writable_.notify_one();
                lock.lock();
            }
        }
    }

    void RunWriter()
    {
        LineFormatter formatter;  // for what did not fit into a batch's text
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (written_ == submitted_ || !slots_[written_ % slots_.size()].ready) {
                if (stop_ && written_ == submitted_) return;
                writerWaiting_ = true;
                writable_.wait(lock);
                writerWaiting_ = false;
            }
            Batch& b = slots_[written_ % slots_.size()];
            lock.unlock();
            Write(b, formatter);
            lock.lock();
            b.ready = false;
            ++written_;
            if (mainWaiting_) {
                lock.unlock();
                free_.notify_one();
                lock.lock();
            }
        }
    }

    // Writes a formatted batch, and formats and writes what did not fit.
    void Write(Batch& b, LineFormatter& formatter)
    {
        for (;;) {
            if (Failed() || !WriteAll(b.text.get(), b.textSize)) {
                failed_.store(true, std::memory_order_relaxed);
                return;
            }
            b.textSize = 0;
            if (b.formatted >= b.count) return;
            b.formatted = FormatBatch(formatter, b, b.formatted);
        }
    }

    static bool WriteAll(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    Out& out_;
    const unsigned workerCount_;
    std::vector<Batch> slots_;  // a ring: batch number n is slots_[n % size]
    // The caller's side.
    Batch* filling_ = nullptr;
    LineFormatter mainFormatter_;
    bool started_ = false;
    bool direct_ = false;
    std::vector<std::thread> workers_;
    std::thread writer_;
    // Shared, under mutex_: batches handed on, taken by a worker, written.
    std::mutex mutex_;
    std::condition_variable work_, writable_, free_;
    uint64_t submitted_ = 0, claimed_ = 0, written_ = 0;
    unsigned idleWorkers_ = 0;
    bool writerWaiting_ = false;
    bool mainWaiting_ = false;
    bool stop_ = false;
    std::atomic<bool> failed_{false};
};

}  // namespace klbtool
