// klbtool export and info: the records of a raw segment or of every entry of
// a recording archive, decoded with the workstation's own reader and decoder.
//
// Entries are streamed: they are read piece by piece and decoded with the
// carry-over rule of the live acquisition cycle (only an unfinished frame or
// event line waits for the next piece), and records are printed as they come,
// so memory does not depend on an entry's size. A fault found at the end of
// an entry (its CRC) is reported after the records already printed. The
// export decodes on the caller's thread and formats and writes its lines on
// threads of their own (ExportPipeline), in the order of the records.

#include "decode/Lasernode.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/RecordStream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace klbtool {

void Out::PutInt(int64_t v)
{
    Put({});
    char num[24];
    const auto r = std::to_chars(num, num + sizeof num, v);
    buf_.append(num, r.ptr);
}

void Out::PutBlock(std::string_view s)
{
    Put({});  // what is pending goes first
    if (!buf_.empty()) Flush();
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) failed_ = true;
}

bool Out::Flush()
{
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) failed_ = true;
    buf_.clear();
    if (std::fflush(stdout) != 0) failed_ = true;
    return !failed_;
}

namespace {

// CSV field: quoted when it holds a separator, a quote or a line break
// (after Printable, only a separator or a quote can remain).
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

// Decimal texts of 0 .. N-1, four bytes each (the digits, then zeros),
// or two digits each with a leading zero.
template <int N, bool Padded>
struct Digits {
    char text[N][4];
    uint8_t length[N];
    constexpr Digits() : text(), length()
    {
        for (int v = 0; v < N; ++v) {
            int len = 1;
            for (int x = v; x >= 10; x /= 10) ++len;
            if (Padded && len < 2) len = 2;
            for (int k = len - 1, x = v; k >= 0; --k, x /= 10) text[v][k] = static_cast<char>('0' + x % 10);
            length[v] = static_cast<uint8_t>(len);
        }
    }
};
constexpr Digits<10000, false> kNumbers{};
constexpr Digits<100, true> kTwoDigits{};

// The export lines "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size",
// made for speed (an entry has millions of them). Each line is a few copies
// of texts kept ready: "entry,I" where I is the index divided by 100 (made
// again every 100 lines), the last two digits of the index from a table,
// ",TypeCode,Channel,Aux," and ",Extra,Stamp,Size\n", which mostly stay the
// same from one record to the next (made again when they change), and the
// distance, from a table while it is below 10000. Short texts are copied in
// whole steps of 8, 16 or 32 bytes (the target has room beyond the line).
class LineFormatter {
public:
    static constexpr size_t kStep = 32;
    // The longest line beyond its entry name: ",index" of 20 digits, the
    // eight fields (at most ",-2147483648" each) and the line break.
    static constexpr size_t kLineMost = 1 + 20 + 2 * (1 + 3) + (1 + 6) + 4 * (1 + 11) + 1;

    // Room a text needs beyond its last line of `field` (the whole steps).
    static size_t LineRoom(const std::string& field) { return field.size() + kLineMost + kStep; }

    // Formats the records nodes[from, count) of entry `field`, whose first
    // record has the index `first`, into text[size, capacity) while the
    // longest line still fits; moves `size` on and returns the index (into
    // `nodes`) of the first record not formatted.
    int32_t Format(const std::string& field, uint64_t first, const LaserNode* nodes, int32_t from, int32_t count,
                   char* text, size_t capacity, size_t& size)
    {
        if (from >= count) return count;
        const size_t room = LineRoom(field);
        if (capacity < size + room) return from;
        char* p = text + size;
        char* const last = text + capacity - room;  // a line may start up to here
        const uint64_t index = first + static_cast<uint64_t>(from);
        head_.assign(field);
        head_ += ',';
        fieldLen_ = head_.size();
        SetHundreds(index / 100);
        unsigned low = static_cast<unsigned>(index % 100);
        int32_t i = from;
        while (i < count && p <= last) {
            if (headLen_ <= kStep && mid_.Short() && tail_.Short()) i = Short(nodes, i, count, p, last, low);
            if (i == count || p > last) break;
            // Any line: a long head or field text, or the first of a new one.
            const LaserNode& n = nodes[i++];
            p = Copy(p, head_.data(), headLen_);
            std::memcpy(p, lowText_[low], 2);
            p += lowLength_[low];
            if (++low == 100) {
                low = 0;
                SetHundreds(hundreds_ + 1);
            }
            const auto* const bytes = reinterpret_cast<const unsigned char*>(&n);
            p = mid_.Put(p, bytes + offsetof(LaserNode, TypeCode), ',');
            p = Number(p, n.Distance);
            p = tail_.Put(p, bytes + offsetof(LaserNode, Extra), '\n');
        }
        size = static_cast<size_t>(p - text);
        return i;
    }

private:
    // Lines while the head is 32 bytes or shorter, both field texts are made
    // and 16 bytes or shorter, and the records' fields match them, with each
    // text held in registers (stores through `p` may alias the members, which
    // would otherwise be loaded again on every line). Returns the first
    // record it did not format.
    int32_t Short(const LaserNode* nodes, int32_t i, int32_t count, char*& out, const char* last, unsigned& low)
    {
        char head[kStep], mid[16], tail[16];
        std::memcpy(head, head_.data(), kStep);
        std::memcpy(mid, mid_.text, 16);
        std::memcpy(tail, tail_.text, 16);
        const size_t headLen = headLen_, midLen = mid_.length, tailLen = tail_.length;
        uint32_t midKey;
        uint64_t tailKey0;
        uint32_t tailKey1;
        std::memcpy(&midKey, mid_.key, 4);
        std::memcpy(&tailKey0, tail_.key, 8);
        std::memcpy(&tailKey1, tail_.key + 8, 4);
        const char(*const lowText)[4] = lowText_;
        const uint8_t* const lowLength = lowLength_;
        char* p = out;
        for (; i < count && p <= last; ++i) {
            const auto* const bytes = reinterpret_cast<const unsigned char*>(nodes + i);
            uint32_t m;
            uint64_t t0;
            uint32_t t1;
            std::memcpy(&m, bytes + offsetof(LaserNode, TypeCode), 4);
            std::memcpy(&t0, bytes + offsetof(LaserNode, Extra), 8);
            std::memcpy(&t1, bytes + offsetof(LaserNode, Extra) + 8, 4);
            if (((m ^ midKey) | (t0 ^ tailKey0) | (t1 ^ tailKey1)) != 0) break;
            std::memcpy(p, head, kStep);
            p += headLen;
            std::memcpy(p, lowText[low], 2);
            p += lowLength[low];
            std::memcpy(p, mid, 16);
            p += midLen;
            p = Number(p, nodes[i].Distance);
            std::memcpy(p, tail, 16);
            p += tailLen;
            if (++low == 100) {
                low = 0;
                SetHundreds(hundreds_ + 1);
                ++i;
                break;  // the head changed
            }
        }
        out = p;
        return i;
    }

    // Copies n bytes in a whole step where one covers them (the source and
    // the target have room for a step beyond the text).
    static char* Copy(char* p, const char* text, size_t n)
    {
        if (n <= 8)
            std::memcpy(p, text, 8);
        else if (n <= 16)
            std::memcpy(p, text, 16);
        else if (n <= kStep)
            std::memcpy(p, text, kStep);
        else
            std::memcpy(p, text, n);
        return p + n;
    }


    static char* Number(char* p, int64_t v)
    {
        if (static_cast<uint64_t>(v) < 10000) {
            std::memcpy(p, kNumbers.text[v], 4);  // a text always has room beyond the line
            return p + kNumbers.length[v];
        }
        return std::to_chars(p, p + 21, v).ptr;
    }

    // head_ = "entry," and the index divided by 100 (none below 100), then
    // a step of room; the last two digits of the index follow from a table.
    void SetHundreds(uint64_t hundreds)
    {
        hundreds_ = hundreds;
        head_.resize(fieldLen_);
        if (hundreds > 0) {
            char num[24];
            head_.append(num, std::to_chars(num, num + sizeof num, hundreds).ptr);
        }
        headLen_ = head_.size();
        head_.resize(headLen_ + kStep, '\0');
        lowText_ = hundreds > 0 ? kTwoDigits.text : kNumbers.text;
        lowLength_ = hundreds > 0 ? kTwoDigits.length : kNumbers.length;
    }

    // Three fields of a record as the text ",a,b,c" and a closing character,
    // made again only when their bytes in the record change.
    template <class A, class B, class C>
    struct FieldText {
        static constexpr size_t kKey = sizeof(A) + sizeof(B) + sizeof(C);
        unsigned char key[kKey] = {};
        char text[3 * 12 + 1 + kStep] = {};  // a step of room after the text
        size_t length = 0;

        bool Short() const { return length > 0 && length <= 16; }
        // `fields` points at the three fields in the record, packed.
        char* Put(char* p, const void* fields, char close)
        {
            if (length == 0 || std::memcmp(key, fields, kKey) != 0) Make(fields, close);
            return Copy(p, text, length);
        }
        void Make(const void* fields, char close)
        {
            std::memcpy(key, fields, kKey);
            A a;
            B b;
            C c;
            std::memcpy(&a, key, sizeof a);
            std::memcpy(&b, key + sizeof a, sizeof b);
            std::memcpy(&c, key + sizeof a + sizeof b, sizeof c);
            char* t = text;
            *t++ = ',';
            t = Number(t, a);
            *t++ = ',';
            t = Number(t, b);
            *t++ = ',';
            t = Number(t, c);
            *t++ = close;
            length = static_cast<size_t>(t - text);
        }
    };

    std::string head_;
    size_t fieldLen_ = 0;  // "entry," in head_
    size_t headLen_ = 0;
    uint64_t hundreds_ = 0;
    const char (*lowText_)[4] = nullptr;
    const uint8_t* lowLength_ = nullptr;
    FieldText<uint8_t, uint8_t, int16_t> mid_;    // ",TypeCode,Channel,Aux,"
    FieldText<int32_t, int32_t, int32_t> tail_;  // ",Extra,Stamp,Size\n"
};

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
        : out_(out), workerCount_(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)),
          slots_(workerCount_ + 3)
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
            filling_ = &b;
        }
        return filling_->nodes.get() + filling_->count;
    }
    void Added(int32_t count) { filling_->count += count; }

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
            b->formatted = mainFormatter_.Format(b->field, b->first, b->nodes.get(), 0, b->count, b->text.get(),
                                                 b->textCapacity, b->textSize);
            Write(*b, mainFormatter_);
            return;
        }
        const bool formatHere = workers_.empty();
        if (formatHere)
            b->formatted = mainFormatter_.Format(b->field, b->first, b->nodes.get(), 0, b->count, b->text.get(),
                                                 b->textCapacity, b->textSize);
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
        std::unique_ptr<LaserNode, Free> nodes;  // kBatchRecords
        std::unique_ptr<char, Free> text;
        size_t textCapacity = 0;
        size_t textSize = 0;
        int32_t formatted = 0;  // records whose lines are in `text` or written
        bool ready = false;     // formatted, for the writer (under mutex_)
    };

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
            if (!Failed())
                b.formatted = formatter.Format(b.field, b.first, b.nodes.get(), 0, b.count, b.text.get(),
                                               b.textCapacity, b.textSize);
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
            b.formatted = formatter.Format(b.field, b.first, b.nodes.get(), b.formatted, b.count, b.text.get(),
                                           b.textCapacity, b.textSize);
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

// Decodes one entry piece by piece and prints what it finds.
class EntryPrinter {
public:
    EntryPrinter(Out& out, ExportPipeline& pipeline, bool exportAll, std::string field, int32_t disMax)
        : out_(out),
          pipeline_(pipeline),
          exportAll_(exportAll),
          field_(std::move(field)),
          pieces_(
              disMax, [this](const LaserNode*, int32_t count) { return Print(count); },
              exportAll ? RecordRoom([this](int32_t count) { return pipeline_.Room(field_, records_, count); })
                        : RecordRoom())
    {
    }

    // False once the output failed (reading can stop).
    bool Feed(const uint8_t* data, size_t count)
    {
        bytes_ += count;
        return pieces_.Feed(data, count);
    }

    // The end of the entry: what is still held is all there is.
    void Finish()
    {
        pieces_.Finish();
        if (exportAll_) {
            pipeline_.EndBatch();
            return;
        }
        out_.Put(field_);
        out_.Put(",");
        out_.PutInt(static_cast<int64_t>(bytes_));
        out_.Put(",");
        out_.PutInt(records_);
        out_.Put("\n");
    }

private:
    bool Print(int32_t k)
    {
        if (exportAll_) pipeline_.Added(k);
        records_ += k;
        return !pipeline_.Failed();
    }

    Out& out_;
    ExportPipeline& pipeline_;
    bool exportAll_;
    std::string field_;
    uint64_t bytes_ = 0;
    int64_t records_ = 0;
    PieceDecoder pieces_;
};

int Fail(Out& out, ExportPipeline& pipeline, const std::string& path, const std::string& why)
{
    pipeline.Finish();  // the records decoded so far come before the message
    out.Flush();
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

int Run(bool exportAll, const std::string& path, int32_t disMax)
{
    Out out;
    ExportPipeline pipeline(out);
    const char* header = exportAll ? "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n"
                                   : "entry,bytes,records\n";
    try {
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) {
                std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(zip.Reason()).c_str());
                return kExitFile;
            }
            out.Put(header);
            for (int32_t i = 0; i < zip.EntryCount(); ++i) {
                const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
                EntryPrinter printer(out, pipeline, exportAll, CsvField(Printable(name)), disMax);
                const bool ok = zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) { return printer.Feed(data, n); });
                if (pipeline.Failed()) break;  // told below
                if (!ok) return Fail(out, pipeline, path, zip.Reason());
                printer.Finish();
            }
        } else {
            // The header waits until the file has been opened.
            out.Pending(header);
            EntryPrinter printer(out, pipeline, exportAll, CsvField(Printable(klb::ExtractFileName(path))), disMax);
            int err = 0;
            const klb::ReadFileStatus st = klb::ReadFileChunks(
                path, [&](const uint8_t* data, size_t n) { return printer.Feed(data, n); }, &err);
            if (!pipeline.Failed()) {
                // Nothing but the header was printed for a file that could not be opened.
                if (st != klb::ReadFileStatus::Ok) return Fail(out, pipeline, path, RawFileReason(st, err));
                printer.Finish();
                out.Put({});
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(out, pipeline, path, kNoMemory);
    }
    const bool written = pipeline.Finish();
    if (!out.Flush() || !written) {
        std::fprintf(stderr, "klbtool: writing the output failed\n");
        return kExitFile;
    }
    return kExitOk;
}

int Parse(bool exportAll, int argc, char** argv)
{
    std::string path;
    int32_t disMax = 30000;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dismax") {
            if (i + 1 >= argc) {
                std::fputs("klbtool: --dismax needs a number\n", stderr);
                return kExitUsage;
            }
            const std::string_view v = argv[++i];
            int32_t n = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0) {
                std::fprintf(stderr, "klbtool: --dismax: '%s' is not a number from 0 to 2147483647\n",
                             Printable(argv[i]).c_str());
                return kExitUsage;
            }
            disMax = n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "klbtool: unknown option '%s'\n", Printable(arg).c_str());
            return kExitUsage;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fputs("klbtool: more than one file given\n", stderr);
            return kExitUsage;
        }
    }
    if (path.empty()) {
        std::fputs("klbtool: no file given\n", stderr);
        return kExitUsage;
    }
    return Run(exportAll, path, disMax);
}

}  // namespace

int RunExport(int argc, char** argv) { return Parse(true, argc, argv); }
int RunInfo(int argc, char** argv) { return Parse(false, argc, argv); }

}  // namespace klbtool
