// klbtool export and info: the records of a raw segment or of every entry of
// a recording archive, decoded with the workstation's own reader and decoder.
//
// Entries are streamed: they are read piece by piece and decoded with the
// carry-over rule of the live acquisition cycle (only an unfinished frame or
// event line waits for the next piece), and records are printed as they come,
// so memory does not depend on an entry's size. A fault found at the end of
// an entry (its CRC) is reported after the records already printed.

#include "decode/Lasernode.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/RecordStream.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

std::string Printable(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole, shortest-form UTF-8 sequence of a character from U+00A0 on.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        for (size_t k = 1; k < len; ++k) {
            const auto d = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((d & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3Fu);
        }
        const bool ok = len > 0 && cp >= 0xA0 && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                        !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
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

// A block of output text.
struct Block {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t size = 0;
};

// Writes blocks to standard output on a thread of its own, so that making the
// next block and writing the last one overlap (the export is as fast as the
// disk takes its text). At most kWaiting blocks wait, so memory stays small.
// Without a thread (one could not be started) blocks are written at once.
class BlockWriter {
public:
    explicit BlockWriter(Out& out) : out_(out) {}
    ~BlockWriter() { Finish(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // An empty block of at least `capacity` bytes (one already written, or new).
    Block Take(size_t capacity)
    {
        Block b;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                b = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (b.capacity < capacity) {
            b.data.reset(new char[capacity]);
            b.capacity = capacity;
        }
        b.size = 0;
        return b;
    }

    void Submit(Block block)
    {
        if (block.size == 0) return;
        if (!started_ && !direct_) {
            out_.PutBlock({});  // what Out holds (the header) goes first
            try {
                thread_ = std::thread(&BlockWriter::Run, this);
                started_ = true;
            } catch (const std::system_error&) {
                direct_ = true;
            }
        }
        if (direct_) {
            out_.PutBlock(std::string_view(block.data.get(), block.size));
            return;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return waiting_.size() < kWaiting; });
            waiting_.push_back(std::move(block));
        }
        changed_.notify_all();
    }

    // Waits until every block submitted is written and ends the thread;
    // false when a write failed.
    bool Finish()
    {
        if (started_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            thread_.join();
            started_ = false;
            stop_ = false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return !failed_;
    }

private:
    static constexpr size_t kWaiting = 4;

    void Run()
    {
        for (;;) {
            Block b;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !waiting_.empty() || stop_; });
                if (waiting_.empty()) return;  // stopped, and all is written
                b = std::move(waiting_.front());
                waiting_.pop_front();
            }
            changed_.notify_all();
            const bool ok = std::fwrite(b.data.get(), 1, b.size, stdout) == b.size;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!ok) failed_ = true;
                free_.push_back(std::move(b));
            }
        }
    }

    Out& out_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> waiting_;
    std::vector<Block> free_;
    bool stop_ = false;
    bool failed_ = false;
    bool started_ = false;  // these two only on the caller's thread
    bool direct_ = false;
    std::thread thread_;
};

// The export lines "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size",
// made for speed (an entry has millions of them): the entry name and the
// index are kept as one text whose index counts up in place, the fields that
// mostly stay the same from one record to the next are kept as text too,
// small numbers come from a table, short texts are copied in whole 32-byte
// steps, and lines gather in a block that is written in one piece.
class CsvLines {
public:
    explicit CsvLines(const std::string& field)
    {
        head_.assign(field);
        head_ += ",0";
        head_.resize(head_.size() + kStep, '\0');  // room to copy in whole steps
        headLen_ = field.size() + 2;
        indexAt_ = field.size() + 1;
        // Room for one more line of the longest kind (and a step) before a
        // block is full.
        capacity_ = kBlock + headLen_ + 8 * 21 + 4 * kStep;
    }

    void Add(BlockWriter& writer, const LaserNode* nodes, int32_t k)
    {
        Block block = writer.Take(capacity_);
        char* p = block.data.get();
        char* full = p + kBlock;
        for (int32_t i = 0; i < k; ++i) {
            const LaserNode& n = nodes[i];
            if (p >= full) {
                block.size = static_cast<size_t>(p - block.data.get());
                writer.Submit(std::move(block));
                block = writer.Take(capacity_);
                p = block.data.get();
                full = p + kBlock;
            }
            p = Copy(p, head_.data(), headLen_);
            NextIndex();
            p = mid_.Put(p, n.TypeCode, n.Channel, n.Aux, ',');
            p = Number(p, n.Distance);
            p = tail_.Put(p, n.Extra, n.Stamp, n.Size, '\n');
        }
        // Everything of this piece goes out now, so that a fault found later
        // in the entry is reported after its records.
        block.size = static_cast<size_t>(p - block.data.get());
        writer.Submit(std::move(block));
    }

private:
    static constexpr size_t kBlock = 128 * 1024;
    static constexpr size_t kStep = 32;

    // Copies n bytes, in whole steps while the text is short (the source and
    // the block have room for a step beyond it).
    static char* Copy(char* p, const char* text, size_t n)
    {
        if (n <= kStep)
            std::memcpy(p, text, kStep);
        else
            std::memcpy(p, text, n);
        return p + n;
    }

    // Decimal text of 0 .. 9999, four bytes each (the digits, then zeros).
    struct SmallNumbers {
        char text[10000][4];
        uint8_t length[10000];
        SmallNumbers()
        {
            for (int v = 0; v < 10000; ++v) {
                char* const end = std::to_chars(text[v], text[v] + 4, v).ptr;
                length[v] = static_cast<uint8_t>(end - text[v]);
                std::fill(end, text[v] + 4, '\0');
            }
        }
    };

    static char* Number(char* p, int64_t v)
    {
        static const SmallNumbers small;
        if (static_cast<uint64_t>(v) < 10000) {
            std::memcpy(p, small.text[v], 4);  // a block always has room beyond the line
            return p + small.length[v];
        }
        return std::to_chars(p, p + 21, v).ptr;
    }

    // Three fields as the text ",a,b,c" and a closing character, made again
    // only when one of them changes.
    struct FieldText {
        int64_t values[3] = {};
        char text[3 * 21 + 4 + kStep] = {};  // a step of room after the text
        size_t length = 0;

        char* Put(char* p, int64_t a, int64_t b, int64_t c, char close)
        {
            if (length == 0 || a != values[0] || b != values[1] || c != values[2]) {
                values[0] = a;
                values[1] = b;
                values[2] = c;
                char* t = text;
                for (int64_t v : values) {
                    *t++ = ',';
                    t = Number(t, v);
                }
                *t++ = close;
                length = static_cast<size_t>(t - text);
            }
            return Copy(p, text, length);
        }
    };

    // The index at the end of head_ counts up by one.
    void NextIndex()
    {
        size_t i = headLen_ - 1;
        while (head_[i] == '9') {
            head_[i] = '0';
            if (i == indexAt_) {  // 9..9 becomes 10..0
                head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(i), '1');
                ++headLen_;
                return;
            }
            --i;
        }
        ++head_[i];
    }

    std::string head_;  // "entry,index" and a step of room
    size_t headLen_ = 0;
    size_t indexAt_ = 0;  // first digit of the index in head_
    size_t capacity_ = 0;  // of a block
    FieldText mid_;   // ",TypeCode,Channel,Aux,"
    FieldText tail_;  // ",Extra,Stamp,Size\n"
};

// Decodes one entry piece by piece and prints what it finds.
class EntryPrinter {
public:
    EntryPrinter(Out& out, BlockWriter& writer, bool exportAll, std::string field, int32_t disMax)
        : out_(out),
          writer_(writer),
          exportAll_(exportAll),
          field_(std::move(field)),
          lines_(field_),
          pieces_(disMax, [this](const LaserNode* nodes, int32_t count) { return Print(nodes, count); })
    {
    }

    void Feed(const uint8_t* data, size_t count)
    {
        bytes_ += count;
        pieces_.Feed(data, count);
    }

    // The end of the entry: what is still held is all there is.
    void Finish()
    {
        pieces_.Finish();
        if (exportAll_) return;
        out_.Put(field_);
        out_.Put(",");
        out_.PutInt(static_cast<int64_t>(bytes_));
        out_.Put(",");
        out_.PutInt(records_);
        out_.Put("\n");
    }

private:
    bool Print(const LaserNode* nodes, int32_t k)
    {
        if (exportAll_ && k > 0) lines_.Add(writer_, nodes, k);
        records_ += k;
        return true;
    }

    Out& out_;
    BlockWriter& writer_;
    bool exportAll_;
    std::string field_;
    CsvLines lines_;
    PieceDecoder pieces_;
    uint64_t bytes_ = 0;
    int64_t records_ = 0;
};

int Fail(Out& out, BlockWriter& writer, const std::string& path, const std::string& why)
{
    writer.Finish();  // the records printed so far come before the message
    out.Flush();
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

int Run(bool exportAll, const std::string& path, int32_t disMax)
{
    Out out;
    BlockWriter writer(out);
    const char* header = exportAll ? "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n"
                                   : "entry,bytes,records\n";
    try {
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) {
                std::fprintf(stderr, "klbtool: %s\n", Printable(zip.ErrorText()).c_str());
                return kExitFile;
            }
            out.Put(header);
            for (int32_t i = 0; i < zip.EntryCount(); ++i) {
                const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
                EntryPrinter printer(out, writer, exportAll, CsvField(Printable(name)), disMax);
                const bool ok = zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) {
                    printer.Feed(data, n);
                    return true;
                });
                if (!ok) return Fail(out, writer, path, zip.ErrorText());
                printer.Finish();
            }
        } else {
            // The header waits until the file has been opened.
            out.Pending(header);
            EntryPrinter printer(out, writer, exportAll, CsvField(Printable(klb::ExtractFileName(path))), disMax);
            const klb::ReadFileStatus st = klb::ReadFileChunks(path, [&](const uint8_t* data, size_t n) {
                printer.Feed(data, n);
                return true;
            });
            if (st != klb::ReadFileStatus::Ok) {
                // Nothing but the header was printed for a file that could not be opened.
                const char* why = st == klb::ReadFileStatus::Missing      ? "file does not exist"
                                  : st == klb::ReadFileStatus::NotRegular ? "not a regular file (only regular files are read)"
                                  : st == klb::ReadFileStatus::NoMemory   ? klb::kMsgFileNoMemory
                                                                          : "cannot read file";
                return Fail(out, writer, path, why);
            }
            printer.Finish();
            out.Put({});
        }
    } catch (const std::bad_alloc&) {
        return Fail(out, writer, path, klb::kMsgFileNoMemory);
    }
    const bool written = writer.Finish();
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
