/*
 * Writes each message's fields into a GVariant tuple of a fixed type string and reads them back.
 * Each decoder checks the exact type first, and refuses anything else. Encoders build floating
 * variants and adopt them, so the GRef holds a full reference. A call's listed byte arrays travel
 * in one sealed memory file: CallBytesFile writes and seals it on the sending side, and
 * attached_arrays checks its seals, kind and size on the receiving side, then reads it in order.
 */
#include "shell/gtk/ipc_protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "shell/call_limits.h"

namespace quorvel::shell::gtk {
namespace {

// The parameters' forms, in the order of each message's fields.
constexpr char kDocumentFormat[] = "(ttsbb)";
constexpr char kFrameGoneFormat[] = "(t)";
constexpr char kProcessFormat[] = "(t)";
// Fields in order: command, is_bytes, json, raw bytes, listed arrays as (index, length) pairs,
// frame, document.
constexpr char kCallFormat[] = "(aybayaya(tt)tt)";
constexpr char kListedFormat[] = "(tt)";
constexpr char kAnswerFormat[] = "(bs)";
constexpr char kCallbackFormat[] = "(ttts)";

// What the sealed file must be sealed against: any change of its bytes or its size.
constexpr int kSealedAgainstChange = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Null parameters are refused, and so is any type that is not exactly this one.
bool is_form(GVariant* parameters, const char* format) {
    return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(format));
}

// Adopting takes the floating reference from g_variant_new as a full one, which the GRef drops
// later.
GRef<GVariant> encoded(GVariant* floating) { return GRef<GVariant>::adopt(floating); }

// The one number a message of the form "(t)" carries, or nothing when it has another form.
std::optional<guint64> single_number(GVariant* parameters, const char* format) {
    if (!is_form(parameters, format)) return std::nullopt;
    guint64 number = 0;
    g_variant_get(parameters, format, &number);
    return number;
}

GRef<GVariant> child(GVariant* parameters, gsize index) {
    // g_variant_get_child_value returns a new reference, so it is adopted rather than shared.
    return GRef<GVariant>::adopt(g_variant_get_child_value(parameters, index));
}

GVariant* byte_array(GBytes* bytes) {
    // A null text still fills its field, as an empty "ay", so the tuple keeps its form.
    if (!bytes) return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
}

std::string_view byte_text(GVariant* bytes) {
    gsize size = 0;
    // For an empty array the data pointer may be null; "" keeps the view valid at size 0. The
    // explicit size keeps any NUL inside the text.
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    return {data ? data : "", size};
}

// A descriptor this code owns, closed on every way out.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The listed arrays' bytes, read from the message's one file: a memory file sealed against
// change, holding exactly their bytes one after the other. Nothing when it is not.
std::optional<std::vector<CallMessage::Attached>> attached_arrays(GUnixFDList* files, GVariant* listed) {
    // Exactly one file is accepted; none, or two or more, refuses the message.
    if (!files || g_unix_fd_list_get_length(files) != 1) return std::nullopt;
    // g_unix_fd_list_get returns a duplicate descriptor, which OwnedFd closes; the list keeps its
    // own.
    const OwnedFd fd(g_unix_fd_list_get(files, 0, nullptr));
    if (fd.get() < 0) return std::nullopt;
    struct stat file {};
    // All three seals must be present, the file must be regular, and its size must be within
    // kMaxCallJsonBytes, or nothing is read.
    const int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & kSealedAgainstChange) != kSealedAgainstChange || ::fstat(fd.get(), &file) != 0 ||
        !S_ISREG(file.st_mode) || std::uint64_t(file.st_size) > kMaxCallJsonBytes)
        return std::nullopt;
    const std::uint64_t size = std::uint64_t(file.st_size);
    const gsize count = g_variant_n_children(listed);
    std::vector<CallMessage::Attached> read(count);
    std::uint64_t offset = 0;
    for (gsize i = 0; i < count; ++i) {
        guint64 length = 0;
        g_variant_get_child(listed, i, kListedFormat, &read[i].array, &length);
        // Written as a subtraction so offset plus length cannot overflow. Offset never exceeds
        // size here. With size 10, offset 6 and length 5, 5 > 4 refuses the message.
        if (length > size - offset) return std::nullopt;
        read[i].bytes.resize(length);
        for (std::uint64_t done = 0; done < length;) {
            // pread reads at an absolute offset, so short reads resume at offset + done without
            // moving the file position.
            const ssize_t n = ::pread(fd.get(), read[i].bytes.data() + done, length - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 means the file ended before the listed length, which refuses the
            // message.
            if (n <= 0) return std::nullopt;
            done += std::uint64_t(n);
        }
        offset += length;
    }
    // The lengths must add up to exactly the file's size. Arrays of 3 and 4 bytes need a 7-byte
    // file, and any bytes left over refuse the message.
    if (offset != size) return std::nullopt;
    return read;
}

}  // namespace

GRef<GVariant> DocumentMessage::encode() const {
    return encoded(g_variant_new(kDocumentFormat, guint64(frame), guint64(document), address.c_str(),
                                 gboolean(main_frame), gboolean(opaque)));
}

std::optional<DocumentMessage> DocumentMessage::decode(GVariant* parameters) {
    if (!is_form(parameters, kDocumentFormat)) return std::nullopt;
    guint64 frame = 0, document = 0;
    const char* address = nullptr;
    gboolean main_frame = FALSE, opaque = FALSE;
    // "&s" borrows the string inside parameters; it is copied into the std::string as the message
    // is built.
    g_variant_get(parameters, "(tt&sbb)", &frame, &document, &address, &main_frame, &opaque);
    return DocumentMessage{frame, document, address, main_frame != FALSE, opaque != FALSE};
}

GRef<GVariant> FrameGoneMessage::encode() const { return encoded(g_variant_new(kFrameGoneFormat, guint64(frame))); }

std::optional<FrameGoneMessage> FrameGoneMessage::decode(GVariant* parameters) {
    const auto frame = single_number(parameters, kFrameGoneFormat);
    if (!frame) return std::nullopt;
    return FrameGoneMessage{*frame};
}

GRef<GVariant> ProcessMessage::encode() const { return encoded(g_variant_new(kProcessFormat, guint64(process))); }

std::optional<ProcessMessage> ProcessMessage::decode(GVariant* parameters) {
    const auto process = single_number(parameters, kProcessFormat);
    if (!process) return std::nullopt;
    return ProcessMessage{*process};
}

GRef<GVariant> CallMessage::encode(const Outgoing& call) {
    GVariantBuilder listed;
    g_variant_builder_init(&listed, G_VARIANT_TYPE("a(tt)"));
    for (const Listed& array : call.arrays)
        g_variant_builder_add(&listed, kListedFormat, guint64(array.array), guint64(array.length));
    GVariant* bytes = call.bytes ? call.bytes : byte_array(nullptr);
    // Each "@ay" takes a ready-made variant and sinks a floating one into the tuple; the builder's
    // contents become the "a(tt)" field.
    return encoded(g_variant_new("(@ayb@ay@aya(tt)tt)", byte_array(call.command), gboolean(call.is_bytes),
                                 byte_array(call.json), bytes, &listed, guint64(call.frame), guint64(call.document)));
}

std::optional<CallMessage> CallMessage::decode(GVariant* parameters, GUnixFDList* files) {
    if (!is_form(parameters, kCallFormat)) return std::nullopt;
    CallMessage call;
    // At most one byte past the bound is copied, so a name that is too long still reads as too
    // long without copying all of it.
    call.command = std::string(byte_text(child(parameters, 0).get()).substr(0, kMaxCommandNameBytes + 1));
    call.is_bytes = g_variant_get_boolean(child(parameters, 1).get()) != FALSE;
    // Only one payload is read. A bytes call ignores the json and the listed arrays, and a json
    // call ignores the raw bytes.
    if (call.is_bytes) {
        const std::string_view bytes = byte_text(child(parameters, 3).get());
        call.bytes.assign(bytes.begin(), bytes.end());
    } else {
        call.json = std::string(byte_text(child(parameters, 2).get()));
        const GRef<GVariant> listed = child(parameters, 4);
        // The file is looked at only when arrays are listed; a json call that lists none is
        // accepted whatever files came with it.
        if (g_variant_n_children(listed.get()) > 0) {
            auto arrays = attached_arrays(files, listed.get());
            // A fault in the file refuses the whole call, not just its arrays.
            if (!arrays) return std::nullopt;
            call.arrays = std::move(*arrays);
        }
    }
    call.frame = g_variant_get_uint64(child(parameters, 5).get());
    call.document = g_variant_get_uint64(child(parameters, 6).get());
    return call;
}

// Sealing must be allowed when the file is made, or the later F_ADD_SEALS fails. If creation
// fails, fd_ is -1, append returns false and seal returns null.
CallBytesFile::CallBytesFile() : fd_(::memfd_create("quorvel-call-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}

CallBytesFile::~CallBytesFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool CallBytesFile::append(std::span<const std::uint8_t> bytes) {
    // Loops because write may take only part of the span.
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // Closing on failure makes every later append and seal fail too, so a partly written file
        // never travels.
        if (written <= 0) {
            ::close(std::exchange(fd_, -1));
            break;
        }
        // With 10 bytes to write and 6 written, the next write gets the last 4.
        bytes = bytes.subspan(std::size_t(written));
    }
    return fd_ >= 0;
}

GRef<GUnixFDList> CallBytesFile::seal() {
    // F_SEAL_SEAL stops any further change to the seals; the reader checks only the other three.
    if (fd_ < 0 || ::fcntl(fd_, F_ADD_SEALS, kSealedAgainstChange | F_SEAL_SEAL) != 0) return {};
    // The list takes the descriptor over.
    const int fd = std::exchange(fd_, -1);
    return GRef<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
}

GRef<GVariant> AnswerMessage::encode() const {
    return encoded(g_variant_new(kAnswerFormat, gboolean(ok), json.c_str()));
}

std::optional<AnswerMessage> AnswerMessage::decode(GVariant* parameters) {
    if (!is_form(parameters, kAnswerFormat)) return std::nullopt;
    gboolean ok = FALSE;
    const char* json = nullptr;
    // The JSON text is borrowed from parameters and copied into the message before it returns.
    g_variant_get(parameters, "(b&s)", &ok, &json);
    return AnswerMessage{ok != FALSE, json};
}

GRef<GVariant> CallbackMessage::encode() const {
    return encoded(g_variant_new(kCallbackFormat, guint64(frame), guint64(document), guint64(handler), json.c_str()));
}

std::optional<CallbackMessage> CallbackMessage::decode(GVariant* parameters) {
    if (!is_form(parameters, kCallbackFormat)) return std::nullopt;
    guint64 frame = 0, document = 0, handler = 0;
    const char* json = nullptr;
    // The three numbers and the borrowed text are read in one call; the text is copied into the
    // message.
    g_variant_get(parameters, "(ttt&s)", &frame, &document, &handler, &json);
    return CallbackMessage{frame, document, handler, json};
}

}  // namespace quorvel::shell::gtk
