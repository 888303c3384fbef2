// The page-call messages as the two processes write and read them: what one side writes
// the other reads back unchanged, and a call in any form other than the one the extension
// writes is refused, as the shell refuses it.
#include "shell/gtk/ipc_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_limits.h"

namespace quorvel::shell::gtk {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

GRef<GBytes> bytes_of(std::string_view text) { return GRef<GBytes>::adopt(g_bytes_new(text.data(), text.size())); }

GRef<GVariant> byte_variant(const Bytes& bytes) {
    return GRef<GVariant>::adopt(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
}

// A memory file holding `bytes` (or `size` bytes of zeros, not written out), with these seals.
int memory_file(const Bytes& bytes, int seals, off_t size = -1) {
    const int fd = ::memfd_create("ipc-protocol-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    const bool made = (size < 0 || ::ftruncate(fd, size) == 0) &&
                      (bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) &&
                      (!seals || ::fcntl(fd, F_ADD_SEALS, seals) == 0);
    EXPECT_TRUE(made);
    return fd;
}

GRef<GUnixFDList> files_of(std::vector<int> fds) {
    auto list = GRef<GUnixFDList>::adopt(g_unix_fd_list_new());
    for (int fd : fds) {
        EXPECT_GE(g_unix_fd_list_append(list.get(), fd, nullptr), 0);
        ::close(fd);
    }
    return list;
}

GRef<GUnixFDList> sealed_file(const std::vector<Bytes>& arrays) {
    CallBytesFile file;
    for (const Bytes& array : arrays) EXPECT_TRUE(file.append(array));
    return file.seal();
}

TEST(IpcProtocol, MessagesOtherThanCallsComeBackAsWritten) {
    const std::uint64_t big = (std::uint64_t{1} << 63) + 5;  // ids are 64 bits wide
    for (const DocumentMessage& sent : {DocumentMessage{7, 9, "https://app.quorvel.com/app", true, false},
                                        DocumentMessage{big, big + 1, "about:blank", false, true}}) {
        const auto read = DocumentMessage::decode(sent.encode().get());
        ASSERT_TRUE(read) << sent.address;
        EXPECT_EQ(read->frame, sent.frame);
        EXPECT_EQ(read->document, sent.document);
        EXPECT_EQ(read->address, sent.address);
        EXPECT_EQ(read->main_frame, sent.main_frame);
        EXPECT_EQ(read->opaque, sent.opaque);
    }
    const auto gone = FrameGoneMessage::decode(FrameGoneMessage{big}.encode().get());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->frame, big);
    const auto process = ProcessMessage::decode(ProcessMessage{4242}.encode().get());
    ASSERT_TRUE(process);
    EXPECT_EQ(process->process, 4242u);
    for (const AnswerMessage& sent : {AnswerMessage{true, "{\"printers\":[]}"}, AnswerMessage{false, "\"refused\""}}) {
        const auto read = AnswerMessage::decode(sent.encode().get());
        ASSERT_TRUE(read) << sent.json;
        EXPECT_EQ(read->ok, sent.ok);
        EXPECT_EQ(read->json, sent.json);
    }
    const auto callback = CallbackMessage::decode(CallbackMessage{3, big, 17, "[1,\"x\"]"}.encode().get());
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->frame, 3u);
    EXPECT_EQ(callback->document, big);
    EXPECT_EQ(callback->handler, 17u);
    EXPECT_EQ(callback->json, "[1,\"x\"]");
}

TEST(IpcProtocol, EachMessageRefusesParametersOfAnotherForm) {
    const auto text = GRef<GVariant>::adopt(g_variant_new("(s)", "x"));
    for (GVariant* other : {static_cast<GVariant*>(nullptr), text.get()}) {
        const char* what = other ? "(s)" : "no parameters";
        EXPECT_FALSE(DocumentMessage::decode(other)) << what;
        EXPECT_FALSE(FrameGoneMessage::decode(other)) << what;
        EXPECT_FALSE(ProcessMessage::decode(other)) << what;
        EXPECT_FALSE(CallMessage::decode(other, nullptr)) << what;
        EXPECT_FALSE(AnswerMessage::decode(other)) << what;
        EXPECT_FALSE(CallbackMessage::decode(other)) << what;
    }
    // Of the same width, but not the same fields.
    const GRef<GVariant> callback = CallbackMessage{1, 2, 3, "null"}.encode();
    EXPECT_FALSE(DocumentMessage::decode(callback.get()));
    EXPECT_FALSE(CallMessage::decode(DocumentMessage{1, 2, "about:blank", true, false}.encode().get(), nullptr));
}

// A call's texts travel as bytes with their length: nothing is cut at a NUL, and of a name
// beyond the bound no more than one byte past it is read.
TEST(IpcProtocol, CallsComeBackAsWritten) {
    const std::string long_name(3 * kMaxCommandNameBytes, 'n');
    struct Case {
        const char* what;
        std::string command;
        std::string json;
        std::string expected_command;
    };
    const Case cases[] = {
        {"a plain call", "print_document", R"({"payload":"x"})", "print_document"},
        {"NULs in the name and the text", "print\0doc"s, "{\"a\":\"\0\"}\0tail"s, "print\0doc"s},
        {"no arguments", "ping", "", "ping"},
        {"a name beyond the bound", long_name, "{}", long_name.substr(0, kMaxCommandNameBytes + 1)},
    };
    for (const Case& c : cases) {
        const auto command = bytes_of(c.command);
        const auto json = bytes_of(c.json);
        const auto read = CallMessage::decode(
            CallMessage::encode({.command = command.get(), .json = json.get(), .frame = 4, .document = 5}).get(),
            nullptr);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->command, c.expected_command) << c.what;
        EXPECT_FALSE(read->is_bytes) << c.what;
        EXPECT_EQ(read->json, c.json) << c.what;
        EXPECT_TRUE(read->bytes.empty()) << c.what;
        EXPECT_TRUE(read->arrays.empty()) << c.what;
        EXPECT_EQ(read->frame, 4u) << c.what;
        EXPECT_EQ(read->document, 5u) << c.what;
    }

    const auto command = bytes_of("store");
    const Bytes raw{0, 255, 10, 0};
    const auto bytes = byte_variant(raw);
    const auto read = CallMessage::decode(
        CallMessage::encode({.command = command.get(), .is_bytes = true, .bytes = bytes.get(), .frame = 1}).get(),
        nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->is_bytes);
    EXPECT_EQ(read->bytes, raw);
    EXPECT_EQ(read->json, "");
}

TEST(IpcProtocol, ByteArraysComeBackFromTheSealedFile) {
    const std::vector<Bytes> arrays{{1, 2, 3}, {255}, {0, 0, 10, 100}};
    const CallMessage::Listed listed[] = {{0, 3}, {2, 1}, {7, 4}};
    const auto command = bytes_of("print_document");
    const auto json = bytes_of(R"({"a":[],"b":[[],[]],"c":[]})");
    const auto files = sealed_file(arrays);
    ASSERT_TRUE(files);
    const auto read = CallMessage::decode(
        CallMessage::encode({.command = command.get(), .json = json.get(), .arrays = listed}).get(), files.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->json, R"({"a":[],"b":[[],[]],"c":[]})");
    ASSERT_EQ(read->arrays.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->arrays[i].array, listed[i].array) << i;
        EXPECT_EQ(read->arrays[i].bytes, arrays[i]) << i;
    }
}

// The file is read only when a json call lists arrays; otherwise it is no part of the call.
TEST(IpcProtocol, TheFileCountsOnlyForAJsonCallThatListsArrays) {
    const auto command = bytes_of("ping");
    const auto json = bytes_of("{}");
    const auto unsealed = files_of({memory_file({1, 2}, 0)});
    const auto none =
        CallMessage::decode(CallMessage::encode({.command = command.get(), .json = json.get()}).get(), unsealed.get());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->arrays.empty());

    const CallMessage::Listed listed[] = {{0, 2}};
    const Bytes raw{9};
    const auto bytes = byte_variant(raw);
    const auto as_bytes = CallMessage::decode(
        CallMessage::encode({.command = command.get(), .is_bytes = true, .bytes = bytes.get(), .arrays = listed}).get(),
        nullptr);
    ASSERT_TRUE(as_bytes);
    EXPECT_EQ(as_bytes->bytes, raw);
    EXPECT_TRUE(as_bytes->arrays.empty());
}

TEST(IpcProtocol, ACallWhoseFileIsNotExactlyItsSealedArraysIsRefused) {
    constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const Bytes three{1, 2, 3};
    const auto pipe_end = [] {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        ::close(ends[1]);
        return ends[0];
    };
    struct Case {
        const char* what;
        GRef<GUnixFDList> files;
        std::uint64_t listed = 3;  // the one array's length as the message lists it
    };
    const off_t beyond = off_t(kMaxCallJsonBytes) + 1;
    const Case cases[] = {
        {"no file", {}},
        {"an empty list of files", files_of({})},
        {"two files", files_of({memory_file(three, kSealed), memory_file(three, kSealed)})},
        {"a file that is not sealed", files_of({memory_file(three, 0)})},
        {"a file that may still be written", files_of({memory_file(three, F_SEAL_SHRINK | F_SEAL_GROW)})},
        {"a file that may still grow", files_of({memory_file(three, F_SEAL_SHRINK | F_SEAL_WRITE)})},
        {"a pipe", files_of({pipe_end()})},
        {"a file longer than its arrays", sealed_file({{1, 2, 3, 4}})},
        {"a file shorter than its arrays", sealed_file({{1, 2}})},
        {"a file beyond the bound of the arguments", files_of({memory_file({}, kSealed, beyond)}),
         std::uint64_t(beyond)},
    };
    const auto command = bytes_of("print_document");
    const auto json = bytes_of(R"({"payload":[]})");
    for (const Case& c : cases) {
        const CallMessage::Listed listed[] = {{0, c.listed}};
        const auto parameters = CallMessage::encode({.command = command.get(), .json = json.get(), .arrays = listed});
        EXPECT_FALSE(CallMessage::decode(parameters.get(), c.files.get())) << c.what;
    }

    // The same call with the file it should have.
    const CallMessage::Listed listed[] = {{0, 3}};
    const auto files = sealed_file({three});
    const auto parameters = CallMessage::encode({.command = command.get(), .json = json.get(), .arrays = listed});
    const auto read = CallMessage::decode(parameters.get(), files.get());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->arrays.size(), 1u);
    EXPECT_EQ(read->arrays[0].bytes, three);
}

}  // namespace
}  // namespace quorvel::shell::gtk
