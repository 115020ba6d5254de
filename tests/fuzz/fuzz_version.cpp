// libFuzzer target for the version text parse, MainWindow::version(std::string):
// any bytes as the text that a manifest's Version member hands over.
//
// Besides what the sanitizers catch, each input is checked against a reading
// of the same rules built on strtol: split at full stops (a full stop at the
// very end closes the last piece without opening another), then exactly three
// pieces, each a decimal 32-bit integer after optional white space and sign,
// with anything after its digits dropped. A text that reads gives its value
// and no log line; any other gives 0.0.0 and one warning. The text form of
// the result is at most 35 characters and parses back to the same value.
#include "mainwindow.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtWarningMsg)
        ++warnings;
}

void require(bool condition, const char *what, const std::string &text)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_version: %s for a text of %zu bytes\n", what, text.size());
    std::abort();
}

struct Reading
{
    bool ok = false;
    std::int32_t fields[3] = { 0, 0, 0 };
};

std::vector<std::string> referencePieces(const std::string &text)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == '.')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    // Each full stop opens a piece, except one that ends the text; an empty
    // text has none.
    if (text.empty() || text.back() == '.')
        pieces.pop_back();
    return pieces;
}

bool referenceInt32(const std::string &piece, std::int32_t &value)
{
    // A piece never holds a full stop, and a zero byte is neither white
    // space, sign nor digit, so strtol's stop at one changes nothing.
    const char *start = piece.c_str();
    char *end = nullptr;
    errno = 0;
    const long long result = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || result < INT32_MIN || result > INT32_MAX)
        return false;
    value = std::int32_t(result);
    return true;
}

Reading referenceParse(const std::string &text)
{
    Reading reading;
    const std::vector<std::string> pieces = referencePieces(text);
    if (pieces.size() != 3)
        return reading;
    Reading candidate;
    for (int i = 0; i < 3; ++i) {
        if (!referenceInt32(pieces[i], candidate.fields[i]))
            return reading;
    }
    candidate.ok = true;
    return candidate;
}

bool sameValue(const MainWindow::version &v, const std::int32_t (&fields)[3])
{
    return v.major == fields[0] && v.minor == fields[1] && v.patch == fields[2];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(countWarnings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    warnings = 0;
    const MainWindow::version parsed(text);
    const Reading expected = referenceParse(text);
    require(sameValue(parsed, expected.fields), "parsed value differs from the reference", text);
    require(warnings == (expected.ok ? 0 : 1), "wrong number of warnings", text);

    const std::string formatted = parsed.toString();
    require(formatted.size() <= 35, "text form longer than 35 characters", text);
    warnings = 0;
    const MainWindow::version reparsed(formatted);
    require(sameValue(reparsed, expected.fields), "text form does not parse back", text);
    require(warnings == 0, "text form warns", text);
    return 0;
}
