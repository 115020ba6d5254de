// libFuzzer target for the manifest reading: any bytes as a downloaded body.
//
// The bytes reach the body the way libcurl delivers them, through
// WriteCallback in pieces, and the completed body then takes the steps that
// GetStatus takes with it, through the launcher's own code: the body's info
// line, the root object read from the bytes before the first zero byte, and
// SaveStatus on a real launcher window. No line that the launcher writes may
// hold a control character that a terminal would act on.
//
// The piece boundaries come from the input itself (each piece's first byte
// gives its length), so a plain manifest is a good seed and the fuzzer still
// chooses where the body is cut.
#include "mainwindow.h"
#include "statustransfer.h"

#include <QApplication>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

MainWindow *window = nullptr;

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_manifest: %s\n", what);
    std::abort();
}

// TAB, LF and a CR before an LF are the only controls a line may hold.
bool holdsRawControl(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool crLf = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        if (c == u'\t' || c == u'\n' || crLf)
            continue;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return true;
    }
    return false;
}

// The launcher logs every body; a console write per input would dominate the
// run, so log lines are only checked here, not written.
void checkMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    require(!holdsRawControl(text), "a log line holds a raw control character");
}

std::size_t deliver(
    std::string &body, const std::uint8_t *bytes, std::size_t size, std::size_t nmemb)
{
    // Each piece in a buffer of its own, so that reading past it is caught.
    std::vector<char> piece(bytes, bytes + size * nmemb);
    return WriteCallback(piece.data(), size, nmemb, &body);
}

std::string receiveBody(const std::uint8_t *data, std::size_t size)
{
    std::string body;
    std::size_t offset = 0;
    while (offset < size) {
        const std::uint8_t lead = data[offset];
        const std::size_t length = std::min<std::size_t>(size - offset, 1 + lead % 64);
        // libcurl passes an item size of 1; the callback must multiply either way.
        const bool asOneItem = lead & 0x80;
        const std::size_t written = asOneItem ? deliver(body, data + offset, length, 1)
                                              : deliver(body, data + offset, 1, length);
        require(written == length, "WriteCallback reported a short write");
        offset += length;
    }
    require(deliver(body, data, 1, 0) == 0, "WriteCallback took bytes from an empty piece");
    require(body.size() == size
            && body.compare(0, size, reinterpret_cast<const char *>(data), size) == 0,
        "the body differs from the bytes delivered");
    return body;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(checkMessage);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to these for the application's lifetime; libFuzzer's
    // own arguments stay away from Qt.
    static int argc = 1;
    static char name[] = "fuzz_manifest";
    static char *argv[] = { name, nullptr };
    new QApplication(argc, argv);
    window = new MainWindow;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string pagedata = receiveBody(data, size);

    StatusCheck::LogBody(pagedata);
    QJsonObject obj = StatusCheck::ParseBody(pagedata);
    window->SaveStatus(obj);
    return 0;
}
