/*
 * Implements both directions of the wire format. Outgoing records become JSON through toJson(),
 * are wrapped by Frame::json() and get their length and kind bytes in appendEncoded(). Incoming
 * bytes collect in the Decoder, which cuts them into frames, and Frame::decode() then parses a
 * payload and hands it to the matching fromJson(). Broken framing raises Failure, while a payload
 * with the wrong JSON shape raises JSONError through unreadable(). The field readers are strict,
 * so a record is either read completely or not at all.
 */
#include "TovakCore/pty/PTYProtocol.h"

#include <cmath>
#include <limits>

namespace tovak {

namespace {

using Kind = PTYProtocol::Kind;

[[noreturn]] void unreadable() { throw PTYProtocol::JSONError(); }

// A member that is present and not null.
const Json* member(const Json& object, std::string_view key) {
    const Json* value = object.find(key);
    // An explicit null reads like a missing key: a null "exitCode" means no exit code, while a
    // null "id" makes the payload unreadable.
    return value && !value->isNull() ? value : nullptr;
}

const Json& required(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) unreadable();
    return *value;
}

// A JSON number that is a whole number within T's range; anything else makes the payload unreadable.
template <class T>
T integerValue(const Json& json) {
    std::optional<double> number = json.number();
    std::optional<std::int64_t> whole = json.integer();
    // Comparing back as double rejects fractions: whatever whole number integer() might give for
    // 1.5, it cannot equal 1.5.
    if (!number || !whole || static_cast<double>(*whole) != *number) unreadable();
    // The lower bound is compared signed and the upper one unsigned, so the maximum of an unsigned
    // 64-bit T would not wrap to -1. The test for a positive value keeps negative numbers out of
    // the unsigned comparison, where they would look huge. For uint16_t, 65535 passes while 65536
    // and -1 are refused.
    if (*whole < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (*whole > 0 && static_cast<std::uint64_t>(*whole) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        unreadable();
    }
    return static_cast<T>(*whole);
}

template <class T>
T requiredInteger(const Json& object, std::string_view key) {
    return integerValue<T>(required(object, key));
}

template <class T>
std::optional<T> optionalInteger(const Json& object, std::string_view key) {
    // Only absence is tolerated: a value that is present but of the wrong type or out of range
    // still throws.
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return integerValue<T>(*value);
}

std::string stringValue(const Json& json) {
    // No conversion takes place, so the number 5 is not accepted where "5" is expected.
    const std::string* text = json.stringPtr();
    if (!text) unreadable();
    return *text;
}

std::string requiredString(const Json& object, std::string_view key) { return stringValue(required(object, key)); }

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return stringValue(*value);
}

const Json& requireObject(const Json& json) {
    if (!json.isObject()) unreadable();
    return json;
}

std::uint32_t readBigEndian32(const char* p) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed. The bytes 00 00 01 02 give 258.
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

void appendBigEndian32(std::string& out, std::uint32_t v) {
    // Each cast keeps the lowest 8 bits of the shifted value, the exact reverse of
    // readBigEndian32().
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

} // namespace

std::optional<PTYProtocol::Kind> PTYProtocol::kindFromRawValue(std::uint8_t raw) {
    // The bounds must match the first and last value of Kind. A kind added to the enum without
    // raising 16 here would be refused by the decoder.
    if (raw < 1 || raw > 16) return std::nullopt;
    return static_cast<Kind>(raw);
}

PTYProtocol::JSONError::JSONError() : LocalizedError("未能读取数据，因为它的格式不正确。") {}

// MARK: Failure

PTYProtocol::Failure PTYProtocol::Failure::incompatible(Hello peer) {
    return Failure(Case::incompatible, "后台终端服务版本不兼容", peer);
}
PTYProtocol::Failure PTYProtocol::Failure::service(std::string message) {
    return Failure(Case::service, std::move(message));
}
PTYProtocol::Failure PTYProtocol::Failure::malformedFrame() { return Failure(Case::malformedFrame, "后台终端消息格式不正确"); }
PTYProtocol::Failure PTYProtocol::Failure::frameTooLarge() { return Failure(Case::frameTooLarge, "后台终端消息太长"); }
PTYProtocol::Failure PTYProtocol::Failure::disconnected() { return Failure(Case::disconnected, "后台终端连接已断开"); }
PTYProtocol::Failure PTYProtocol::Failure::timeout() { return Failure(Case::timeout, "后台终端服务响应超时"); }

bool operator==(const PTYProtocol::Failure& a, const PTYProtocol::Failure& b) {
    // Beyond the case itself, only two cases carry data worth comparing: the peer's record and the
    // service's text. The other messages are fixed per case.
    if (a.case_ != b.case_) return false;
    switch (a.case_) {
    case PTYProtocol::Failure::Case::incompatible: return a.hello_ == b.hello_;
    case PTYProtocol::Failure::Case::service: return a.description() == b.description();
    default: return true;
    }
}

// MARK: Records

void PTYProtocol::Hello::requireCompatibility() const {
    // The match is exact, so an older peer is refused as well as a newer one.
    if (protocolVersion != PTYProtocol::version) throw Failure::incompatible(*this);
}

Json PTYProtocol::Hello::toJson() const {
    return Json::object({{"protocolVersion", Json(static_cast<long long>(protocolVersion))},
                         {"runningCount", Json(static_cast<long long>(runningCount))}});
}

PTYProtocol::Hello PTYProtocol::Hello::fromJson(const Json& json) {
    requireObject(json);
    Hello h;
    h.protocolVersion = requiredInteger<std::int64_t>(json, "protocolVersion");
    h.runningCount = requiredInteger<std::int64_t>(json, "runningCount");
    return h;
}

std::optional<std::string> PTYProtocol::Session::runningProgram() const {
    // This tests whether a code is present, not its value, so a session that ended with 0 also
    // counts as exited. An exited session reports no program even if the other fields are still
    // filled.
    if (exitCode) return std::nullopt;
    // A foreground process takes precedence over a background job, and an unreadable name still
    // yields a placeholder, so the caller can tell that something runs.
    if (foregroundPid) return foregroundName ? *foregroundName : std::string("程序");
    return backgroundJobName;
}

Json PTYProtocol::Session::toJson() const {
    Json j = Json::object();
    j.set("id", id.text());
    j.set("projectRoot", projectRoot);
    j.set("shellPid", Json(shellPid));
    // Absent optionals are left out instead of written as null; fromJson() reads a missing key
    // back as absent, so the record survives the round trip.
    if (foregroundPid) j.set("foregroundPid", Json(*foregroundPid));
    if (foregroundName) j.set("foregroundName", *foregroundName);
    if (backgroundJobName) j.set("backgroundJobName", *backgroundJobName);
    if (exitCode) j.set("exitCode", Json(*exitCode));
    j.set("createdAt", Json(createdAt));
    return j;
}

PTYProtocol::Session PTYProtocol::Session::fromJson(const Json& json) {
    requireObject(json);
    Session s;
    s.id = sessionIdFromJson(required(json, "id"));
    s.projectRoot = requiredString(json, "projectRoot");
    s.shellPid = requiredInteger<std::int32_t>(json, "shellPid");
    s.foregroundPid = optionalInteger<std::int32_t>(json, "foregroundPid");
    s.foregroundName = optionalString(json, "foregroundName");
    s.backgroundJobName = optionalString(json, "backgroundJobName");
    s.exitCode = optionalInteger<std::int32_t>(json, "exitCode");
    // Read as a plain number because the time may carry fractions of a second, which
    // requiredInteger() would refuse.
    std::optional<double> created = required(json, "createdAt").number();
    if (!created) unreadable();
    s.createdAt = *created;
    return s;
}

Json PTYProtocol::Create::toJson() const {
    Json environment = Json::object();
    for (const auto& [name, value] : env) environment.set(name, value);
    Json arguments = Json::array();
    // The array keeps the order of the arguments, which fromJson() restores by appending in turn.
    for (const auto& a : argv) arguments.push(a);
    return Json::object({{"id", id.text()},
                         {"projectRoot", projectRoot},
                         {"cwd", cwd},
                         {"env", environment},
                         {"argv", arguments},
                         {"cols", Json(unsigned(cols))},
                         {"rows", Json(unsigned(rows))}});
}

PTYProtocol::Create PTYProtocol::Create::fromJson(const Json& json) {
    requireObject(json);
    Create c;
    c.id = sessionIdFromJson(required(json, "id"));
    c.projectRoot = requiredString(json, "projectRoot");
    c.cwd = requiredString(json, "cwd");
    const Json::Object* environment = required(json, "env").objectPtr();
    if (!environment) unreadable();
    // One value that is not a string rejects the whole request; no entry is skipped.
    for (const auto& [name, value] : *environment) c.env[name] = stringValue(value);
    const Json::Array* arguments = required(json, "argv").arrayPtr();
    if (!arguments) unreadable();
    for (const auto& a : *arguments) c.argv.push_back(stringValue(a));
    // The reader enforces only the uint16_t range: 70000 is refused here, but 0 passes, so a
    // minimum size is up to the code that uses the record.
    c.cols = requiredInteger<std::uint16_t>(json, "cols");
    c.rows = requiredInteger<std::uint16_t>(json, "rows");
    return c;
}

Json PTYProtocol::Resize::toJson() const {
    return Json::object({{"id", id.text()}, {"cols", Json(unsigned(cols))}, {"rows", Json(unsigned(rows))}});
}

PTYProtocol::Resize PTYProtocol::Resize::fromJson(const Json& json) {
    requireObject(json);
    Resize r;
    r.id = sessionIdFromJson(required(json, "id"));
    r.cols = requiredInteger<std::uint16_t>(json, "cols");
    r.rows = requiredInteger<std::uint16_t>(json, "rows");
    return r;
}

Json PTYProtocol::Exit::toJson() const { return Json::object({{"id", id.text()}, {"exitCode", Json(exitCode)}}); }

PTYProtocol::Exit PTYProtocol::Exit::fromJson(const Json& json) {
    requireObject(json);
    Exit e;
    e.id = sessionIdFromJson(required(json, "id"));
    // The signed type lets negative codes through.
    e.exitCode = requiredInteger<std::int32_t>(json, "exitCode");
    return e;
}

Uuid PTYProtocol::sessionIdFromJson(const Json& json) {
    // The value must be a string and also a well-formed id; failing either gives the same
    // JSONError.
    std::optional<Uuid> id = Uuid::parse(stringValue(json));
    if (!id) unreadable();
    return *id;
}

std::string PTYProtocol::textFromJson(const Json& json) { return stringValue(json); }

Json PTYProtocol::parseJson(std::string_view payload) {
    std::optional<Json> json = Json::parse(payload);
    if (!json) unreadable();
    return std::move(*json);
}

// MARK: Frames

std::string PTYProtocol::Frame::encoded() const {
    std::string out;
    if (!appendEncoded(out, kind, payload)) throw Failure::frameTooLarge();
    return out;
}

bool PTYProtocol::Frame::appendEncoded(std::string& out, Kind kind, std::string_view head, std::string_view tail) {
    // The length field counts the kind byte and the payload but not its own 4 bytes. A 16-byte
    // head with a 3-byte tail gives n = 19, a length of 20 and 24 bytes on the wire, which is the
    // 5 + n reserved below.
    size_t n = head.size() + tail.size();
    // Checked before out is touched, so a refused frame leaves earlier content intact. The largest
    // payload is maxLength - 1 = 1,049,599 bytes.
    if (n + 1 > static_cast<size_t>(maxLength)) return false;
    out.reserve(out.size() + 5 + n);
    appendBigEndian32(out, static_cast<std::uint32_t>(n + 1));
    out.push_back(static_cast<char>(rawValue(kind)));
    out.append(head);
    out.append(tail);
    return true;
}

// None of these overloads checks that the kind suits the value; pairing them correctly is up to
// the caller.
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Hello& value) { return Frame(kind, value.toJson().data()); }
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Session& value) { return Frame(kind, value.toJson().data()); }
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const std::vector<Session>& value) {
    // An empty vector becomes an empty JSON array, which decode() reads back as an empty list.
    Json list = Json::array();
    for (const auto& s : value) list.push(s.toJson());
    return Frame(kind, list.data());
}
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Create& value) { return Frame(kind, value.toJson().data()); }
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Resize& value) { return Frame(kind, value.toJson().data()); }
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Exit& value) { return Frame(kind, value.toJson().data()); }
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, const Uuid& sessionId) {
    return Frame(kind, sessionIdJson(sessionId).data());
}
// The text is sent as a JSON string, quoted and escaped, so it must be read with
// decode<std::string>() and not taken from the payload directly.
PTYProtocol::Frame PTYProtocol::Frame::json(Kind kind, std::string_view text) { return Frame(kind, Json(text).data()); }

// The specialisations share one path: parseJson() rejects text that is not JSON, then the type's
// own reader checks its shape. Both report JSONError.
template <>
PTYProtocol::Hello PTYProtocol::Frame::decode<PTYProtocol::Hello>() const {
    return Hello::fromJson(parseJson(payload));
}
template <>
PTYProtocol::Session PTYProtocol::Frame::decode<PTYProtocol::Session>() const {
    return Session::fromJson(parseJson(payload));
}
template <>
std::vector<PTYProtocol::Session> PTYProtocol::Frame::decode<std::vector<PTYProtocol::Session>>() const {
    Json json = parseJson(payload);
    const Json::Array* items = json.arrayPtr();
    if (!items) unreadable();
    std::vector<Session> out;
    out.reserve(items->size());
    // A single unreadable session fails the whole list, so a caller never gets a shortened one.
    for (const auto& item : *items) out.push_back(Session::fromJson(item));
    return out;
}
template <>
PTYProtocol::Create PTYProtocol::Frame::decode<PTYProtocol::Create>() const {
    return Create::fromJson(parseJson(payload));
}
template <>
PTYProtocol::Resize PTYProtocol::Frame::decode<PTYProtocol::Resize>() const {
    return Resize::fromJson(parseJson(payload));
}
template <>
PTYProtocol::Exit PTYProtocol::Frame::decode<PTYProtocol::Exit>() const {
    return Exit::fromJson(parseJson(payload));
}
template <>
Uuid PTYProtocol::Frame::decode<Uuid>() const {
    return sessionIdFromJson(parseJson(payload));
}
template <>
std::string PTYProtocol::Frame::decode<std::string>() const {
    return textFromJson(parseJson(payload));
}

PTYProtocol::Frame PTYProtocol::Frame::bytes(Kind kind, const Uuid& id, std::string_view data) {
    std::string payload;
    payload.reserve(16 + data.size());
    // The id goes in as raw bytes, not as text, so the data starts at a fixed offset of 16 and
    // needs no separator or escaping. appendEncoded() with the raw id as head and the data as tail
    // gives the same wire bytes.
    payload.append(id.rawView());
    payload.append(data);
    return Frame(kind, std::move(payload));
}

std::pair<Uuid, std::string> PTYProtocol::Frame::bytes() const {
    // Exactly 16 bytes is valid and means an id with empty data. The check also guarantees
    // fromBytes() a full id, which is why its result is dereferenced without a test.
    if (payload.size() < 16) throw Failure::malformedFrame();
    return {*Uuid::fromBytes(std::string_view(payload).substr(0, 16)), payload.substr(16)};
}

// MARK: Decoder

std::vector<PTYProtocol::Frame> PTYProtocol::Decoder::receive(std::string_view bytes) {
    // The new bytes join the buffer first: a failure below leaves every byte in place.
    buffer_.append(bytes);
    std::vector<Frame> frames;
    // p marks the start of the next unread frame. The buffer is trimmed only after the loop, so a
    // throw part way drops the frames cut so far but keeps their bytes.
    size_t p = 0;
    while (buffer_.size() - p >= 4) {
        std::uint32_t length = readBigEndian32(buffer_.data() + p);
        // Judged on the length field alone, so an oversized frame is refused before it arrives.
        if (length == 0) throw Failure::malformedFrame();
        if (length > static_cast<std::uint32_t>(Frame::maxLength)) throw Failure::frameTooLarge();
        // The frame is still incomplete, so its bytes wait for a later call. With 00 00 00 03 06
        // 61 buffered, the length is 3 and 7 bytes are needed but 6 are there; once 62 arrives, an
        // input frame with payload "ab" comes out.
        if (buffer_.size() - p < 4 + static_cast<size_t>(length)) break;
        // This byte exists because the length is at least 1 and the frame is complete. An unknown
        // kind is therefore noticed only once its whole frame has arrived.
        std::optional<Kind> kind = kindFromRawValue(static_cast<std::uint8_t>(buffer_[p + 4]));
        if (!kind) throw Failure::malformedFrame();
        // The length includes the kind byte, hence length - 1; a length of 1 gives an empty
        // payload. substr() copies, so the frames do not depend on the buffer trimmed below.
        frames.emplace_back(*kind, buffer_.substr(p + 5, length - 1));
        p += 4 + static_cast<size_t>(length);
    }
    // Erasing once, not per frame, moves the leftover bytes to the front a single time however
    // many frames were cut.
    buffer_.erase(0, p);
    return frames;
}

} // namespace tovak
