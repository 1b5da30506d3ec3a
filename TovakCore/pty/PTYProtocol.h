#pragma once
// The wire protocol between the app and tovak-pty: length-framed frames of 16 kinds, their
// limits, the incremental decoder, the protocol's failures and the JSON payload records. Both ends
// link this one implementation.
#include "TovakCore/base/Error.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/pty/UuidValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovak {

struct PTYProtocol {
    PTYProtocol() = delete;

    static constexpr std::int64_t version = 1;
    static constexpr std::int64_t replayLimit = 1'048'576;
    static constexpr std::int64_t sessionLimit = 32;

    // The wire value is the kind's position, counting from 1.
    enum class Kind : std::uint8_t {
        hello = 1,
        list,
        create,
        attach,
        detach,
        input,
        resize,
        kill,
        shutdown,
        sessions,
        replay,
        output,
        exited,
        created,
        failure,
        displaced,
    };
    // A wire value to its kind; nothing for 0 and 17 to 255.
    static std::optional<Kind> kindFromRawValue(std::uint8_t raw);
    static std::uint8_t rawValue(Kind kind) { return static_cast<std::uint8_t>(kind); }

    // A payload that is not the JSON the reader expects (missing key, wrong type, number out of
    // range, not JSON at all); the receiving side treats it like a bad request or reply.
    class JSONError : public LocalizedError {
    public:
        JSONError();
    };

    // Payload of `hello` in both directions.
    struct Hello {
        std::int64_t protocolVersion = 0;
        std::int64_t runningCount = 0;

        // Throws Failure::incompatible carrying this record unless the version is ours.
        void requireCompatibility() const;

        Json toJson() const;
        static Hello fromJson(const Json& json);
        friend bool operator==(const Hello&, const Hello&) = default;
    };

    // One session as the service reports it.
    struct Session {
        Uuid id;
        std::string projectRoot;
        std::int32_t shellPid = 0;
        std::optional<std::int32_t> foregroundPid;
        std::optional<std::string> foregroundName;
        std::optional<std::string> backgroundJobName;
        std::optional<std::int32_t> exitCode;
        double createdAt = 0; // seconds since 2001-01-01 UTC

        bool hasExited() const { return exitCode.has_value(); }
        // What the terminal runs now, for the app's tabs.
        std::optional<std::string> runningProgram() const;

        Json toJson() const;
        static Session fromJson(const Json& json);
        friend bool operator==(const Session&, const Session&) = default;
    };

    struct Create {
        Uuid id;
        std::string projectRoot;
        std::string cwd;
        std::map<std::string, std::string> env;
        std::vector<std::string> argv;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;

        Json toJson() const;
        static Create fromJson(const Json& json);
        friend bool operator==(const Create&, const Create&) = default;
    };

    struct Resize {
        Uuid id;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;

        Json toJson() const;
        static Resize fromJson(const Json& json);
        friend bool operator==(const Resize&, const Resize&) = default;
    };

    struct Exit {
        Uuid id;
        std::int32_t exitCode = 0;

        Json toJson() const;
        static Exit fromJson(const Json& json);
        friend bool operator==(const Exit&, const Exit&) = default;
    };

    // The protocol's error; the message is its only text.
    class Failure : public LocalizedError {
    public:
        enum class Case { incompatible, service, malformedFrame, frameTooLarge, disconnected, timeout };

        static Failure incompatible(Hello peer);
        static Failure service(std::string message);
        static Failure malformedFrame();
        static Failure frameTooLarge();
        static Failure disconnected();
        static Failure timeout();

        Case kind() const { return case_; }
        // The peer's record of an `incompatible` failure.
        const std::optional<Hello>& peerHello() const { return hello_; }
        const std::string& errorDescription() const { return description(); }

        friend bool operator==(const Failure& a, const Failure& b);

    private:
        Failure(Case c, std::string message, std::optional<Hello> hello = std::nullopt)
            : LocalizedError(std::move(message)), case_(c), hello_(std::move(hello)) {}
        Case case_;
        std::optional<Hello> hello_;
    };

    struct Frame {
        // The largest value of the length field: the kind byte plus 1 MiB + 1 KiB of payload room.
        static constexpr std::int64_t maxLength = 1'049'600;

        Kind kind = Kind::hello;
        std::string payload;

        Frame() = default;
        Frame(Kind k, std::string p = {}) : kind(k), payload(std::move(p)) {}

        // The bytes for the wire; throws Failure::frameTooLarge and produces nothing then.
        std::string encoded() const;
        // Appends the encoded frame of `kind` with the given payload parts to `out`, without an
        // intermediate frame; false (and nothing appended) when it would be too large.
        static bool appendEncoded(std::string& out, Kind kind, std::string_view head, std::string_view tail = {});

        // Payload building and reading.
        static Frame json(Kind kind, const Hello& value);
        static Frame json(Kind kind, const Session& value);
        static Frame json(Kind kind, const std::vector<Session>& value);
        static Frame json(Kind kind, const Create& value);
        static Frame json(Kind kind, const Resize& value);
        static Frame json(Kind kind, const Exit& value);
        static Frame json(Kind kind, const Uuid& sessionId);
        static Frame json(Kind kind, std::string_view text);

        // Reads the payload as JSON of the asked type (Hello, Session, std::vector<Session>,
        // Create, Resize, Exit, Uuid, std::string); throws JSONError. Does not look at the kind.
        template <class T>
        T decode() const;

        // Byte frame: 16 raw id bytes, then the data untouched.
        static Frame bytes(Kind kind, const Uuid& id, std::string_view data);
        // Splits a byte frame; throws Failure::malformedFrame when the payload is under 16 bytes.
        std::pair<Uuid, std::string> bytes() const;

        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // Cuts a connection's byte stream into frames. Between calls it holds at most one incomplete
    // frame. A failed call hands out nothing and consumes nothing, so it fails again on the next
    // call: a decoding failure ends the connection.
    class Decoder {
    public:
        Decoder() = default;
        // Throws Failure::malformedFrame or Failure::frameTooLarge.
        std::vector<Frame> receive(std::string_view bytes);
        size_t bufferedSize() const { return buffer_.size(); }

    private:
        std::string buffer_;
    };

    // Payload helpers for senders that encode frames themselves.
    static std::string jsonPayload(const Json& value) { return value.data(); }
    static Json sessionIdJson(const Uuid& id) { return Json(id.text()); }
    // Decoders for the JSON payload forms that are not records.
    static Uuid sessionIdFromJson(const Json& json);
    static std::string textFromJson(const Json& json);
    static Json parseJson(std::string_view payload); // throws JSONError
};

} // namespace tovak
