// Character streams under the scene text format: a file-backed stream with a
// line counter and automatic indentation, and an in-memory stream over a byte
// string (the undo snapshots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// A stream of bytes. GetChar answers a byte value 0..255, or -1 when no
// character can be had.
class TStream {
  public:
    virtual ~TStream() = default;
    virtual bool AtEnd() = 0;
    virtual int GetChar() = 0;
    virtual void PutChar(int ch) = 0;
    // Writes the |count| bytes at |bytes| as that many PutChar calls would;
    // a stream in memory copies them at once.
    virtual void PutSpan(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            PutChar(static_cast<unsigned char>(bytes[i]));
    }
    // Pushes |ch| back so that the next GetChar answers it; false when the
    // stream refuses.
    virtual bool UngetChar(int ch) = 0;

    // A stream that reads from memory hands out its unread bytes as one
    // span, so that a reader may scan them in bulk instead of a call per
    // byte, then Skip the |count| it used. The byte after the span is a NUL
    // (not one of its |count|), so that a scan may stop there instead of
    // counting. Null (and |count| 0) where the bytes come one at a time:
    // then GetChar is the way.
    virtual const char* PeekSpan(std::size_t& count) {
        count = 0;
        return nullptr;
    }
    virtual void Skip(std::size_t /*count*/) {}
};

// A stream over a buffered C-library file.
//
// The line counter starts at 1 and counts the line ends read so far: a line
// feed, a carriage return, and a carriage return followed by a line feed each
// count once. Writing indents: after every line feed the stream writes one
// tab per open "{" it has written, so a line that starts with "}" is still
// indented at the inner level.
class TStdIOStream : public TStream {
  public:
    enum eAccess { kRead = 0, kWrite = 1, kAppend = 2 };
    enum eKind { kText = 0, kBinary = 1 };

    // When |open|, opens |path| for |access| (0 read, 1 write, 2 append) as
    // |kind| (0 text, 1 raw bytes). Any other access or kind, |open| false or
    // a failed open leave the stream without a file (IsOpen false); a
    // subclass may then open the file itself.
    TStdIOStream(const char* path, int access, int kind, bool open = true);
    // Flushes and closes an open file.
    ~TStdIOStream() override;
    TStdIOStream(const TStdIOStream&) = delete;
    TStdIOStream& operator=(const TStdIOStream&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // Flushes and closes the file; false when anything written did not reach
    // it (a full disk, a lost device) or when there was no file. A writer
    // calls it to learn whether the text was saved whole.
    bool Close();
    std::uint32_t GetLine() const { return line_; }
    std::int32_t GetIndent() const { return indent_; }

    // True without a file, or once a read has run past the end or failed.
    bool AtEnd() override;
    // 0 without a file; the next byte, or -1 at the end.
    int GetChar() override;
    // Nothing without a file; otherwise writes the byte and keeps the
    // indentation (see the class comment).
    void PutChar(int ch) override;
    // False without a file, for -1 or when the file refuses; a pushed-back
    // line end is taken off the line counter again.
    bool UngetChar(int ch) override;

  protected:
    std::FILE* file_ = nullptr;

  private:
    std::uint32_t line_ = 1;
    std::int32_t indent_ = 0;
    // The last two bytes read (-1 when unknown), so that a line feed right
    // after a carriage return is not counted twice, also across a push-back.
    int last_ = -1;
    int beforeLast_ = -1;
};

// A stream over a byte string in memory.
//
// Read mode runs over the caller's zero-terminated text, neither copied nor
// owned. Write mode fills a heap buffer that always holds a terminated text;
// it starts with capacity 127 and grows to floor(capacity * 5 / 3) whenever
// it is full (127, 211, 351, 585, ...).
class TStringStream : public TStream {
  public:
    static constexpr std::size_t kInitialCapacity = 127;

    // Read mode over |text|; write mode when |text| is null.
    explicit TStringStream(const char* text = nullptr);
    // Frees a write buffer that was not detached.
    ~TStringStream() override;
    TStringStream(const TStringStream&) = delete;
    TStringStream& operator=(const TStringStream&) = delete;

    bool IsReading() const { return state_.reading; }
    // Read mode: the text's length; write mode: the buffer's capacity in
    // characters (one more byte holds the terminator).
    std::size_t GetLength() const { return state_.length; }
    std::size_t GetPosition() const { return state_.position; }
    // The text read or written so far (null once detached).
    const char* GetText() const { return state_.text; }

    // Read mode: true at the end of the text; write mode: always false.
    bool AtEnd() override;
    // Read mode: the next byte (0..255), or -1 at the end; write mode: -1.
    int GetChar() override;
    // Write mode: appends the byte, growing the buffer; read mode: nothing.
    void PutChar(int ch) override;
    // Write mode: appends the bytes, the buffer grown as PutChar grows it
    // byte by byte; read mode: nothing.
    void PutSpan(const char* bytes, std::size_t count) override;
    // False in write mode or at position 0; otherwise steps back and stores
    // |ch| there.
    bool UngetChar(int ch) override;
    // Read mode: the rest of the text; write mode: null.
    const char* PeekSpan(std::size_t& count) override;
    void Skip(std::size_t count) override;

    // Write mode: hands the written text to the caller, and the stream
    // forgets it. Read mode: null (and the stream forgets the caller's text).
    std::unique_ptr<char[]> DetachText();

  private:
    // The stream's state in one plain record, so that a checked build tests
    // the stream's dynamic type once a call, not at every field.
    struct sState {
        bool reading;
        char* text;
        std::size_t length;
        std::size_t position = 0;
    };

    // Moves the text written so far into a buffer of |capacity| bytes.
    void Grow(std::size_t capacity);

    sState state_;
};
