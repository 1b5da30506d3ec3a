/*
 * Pins down the wire format of PTYProtocol: how frames are laid out, how records turn into JSON
 * and back, and how the incremental Decoder cuts a byte stream into frames. A frame is a four-byte
 * big-endian length, a kind byte and a payload, where the length counts the kind byte but not
 * itself. Expected bytes are spelled out by hand and not produced by the encoder, so an error
 * shared by encoder and decoder still shows. The Decoder keeps unfinished bytes between calls, and
 * a failed call leaves its buffer as it was, so the same failure comes back.
 */
#include "TovakCore/pty/PTYProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovak {
namespace {

using Kind = PTYProtocol::Kind;
using Frame = PTYProtocol::Frame;
using Failure = PTYProtocol::Failure;
using Decoder = PTYProtocol::Decoder;

// Bytes from blank-separated hexadecimal pairs.
std::string hex(std::string_view text) {
    // A std::string holds the zero bytes that most headers contain. The input needs two digits for
    // each byte, since the loop steps by two after each pair; \"00 10\" becomes the two bytes 0
    // and 16.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One id in its three forms: parsed from lower case, as the 16 raw bytes that lead byte frames,
// and as the quoted upper-case text used in JSON. The JSON form is 38 bytes long, which with the
// kind byte gives the length 0x27 seen in several frames below.
const Uuid sampleId = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const std::string sampleIdBytes = hex("E6 21 E1 F8 C3 6C 49 5A 93 FC 0C 24 7A 3E 6E 5F");
const std::string sampleIdJson = "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";

// Runs the body and reports which Failure it threw. A body that throws nothing fails the test, and
// the returned case is then just a filler; a JSONError would not be turned into a case here.
Failure::Case caseOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no protocol failure";
    return Failure::Case::service;
}

// Every kind, written out byte by byte as it must appear on the wire. The JSON texts are written
// compact with sorted keys; the header bytes are counted by hand.
TEST(PTYProtocolFrames, GoldenBytesOfEveryKind) {
    PTYProtocol::Create create;
    create.id = sampleId;
    create.projectRoot = "/p";
    create.cwd = "/p/src";
    create.env = {{"TERM", "xterm-256color"}};
    create.argv = {"/bin/zsh", "-l"};
    create.cols = 80;
    create.rows = 24;
    PTYProtocol::Session session;
    session.id = sampleId;
    session.projectRoot = "/p";
    session.shellPid = 4242;
    // A half is exact in binary, so the number has one short decimal form and the expected text
    // can be fixed.
    session.createdAt = 757382400.5;

    struct Case {
        const char* name;
        Frame frame;
        std::string wire;
    };
    const std::string createJson = R"({"argv":["/bin/zsh","-l"],"cols":80,"cwd":"/p/src","env":{"TERM":"xterm-256color"},"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","projectRoot":"/p","rows":24})";
    const std::string sessionJson = R"({"createdAt":757382400.5,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","projectRoot":"/p","shellPid":4242})";
    const std::string failureJson = "\"\xE7\xBB\x88\xE7\xAB\xAF\xE7\xBC\x96\xE5\x8F\xB7\xE5\xB7\xB2\xE8\xA2\xAB\xE4\xBD\xBF\xE7\x94\xA8\"";
    // These sizes are what the hand-counted headers rest on, so a typing slip in a JSON text stops
    // here and not as a puzzling header mismatch.
    ASSERT_EQ(createJson.size(), 156u);
    ASSERT_EQ(sessionJson.size(), 104u);
    ASSERT_EQ(failureJson.size(), 26u);
    // To check a header, add one for the kind byte: create has 156 + 1 = 157, or 0x9D, and
    // sessions has 104 + 2 brackets + 1 = 107, or 0x6B. Byte frames also add the 16 id bytes, so
    // input with three data bytes gives 20, or 0x14. The replay data is built with an explicit
    // size because it contains a zero byte that would end a plain literal.
    std::vector<Case> cases = {
        {"hello", Frame::json(Kind::hello, PTYProtocol::Hello{1, 3}),
         hex("00 00 00 27 01") + R"({"protocolVersion":1,"runningCount":3})"},
        {"list", Frame(Kind::list), hex("00 00 00 01 02")},
        {"create", Frame::json(Kind::create, create), hex("00 00 00 9D 03") + createJson},
        {"attach", Frame::json(Kind::attach, sampleId), hex("00 00 00 27 04") + sampleIdJson},
        {"detach", Frame::json(Kind::detach, sampleId), hex("00 00 00 27 05") + sampleIdJson},
        {"input", Frame::bytes(Kind::input, sampleId, "ls\r"), hex("00 00 00 14 06") + sampleIdBytes + "ls\r"},
        {"resize", Frame::json(Kind::resize, PTYProtocol::Resize{sampleId, 132, 43}),
         hex("00 00 00 43 07") + R"({"cols":132,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","rows":43})"},
        {"kill", Frame::json(Kind::kill, sampleId), hex("00 00 00 27 08") + sampleIdJson},
        {"shutdown", Frame(Kind::shutdown), hex("00 00 00 01 09")},
        {"sessions", Frame::json(Kind::sessions, std::vector<PTYProtocol::Session>{session}),
         hex("00 00 00 6B 0A") + "[" + sessionJson + "]"},
        {"sessions empty", Frame::json(Kind::sessions, std::vector<PTYProtocol::Session>{}), hex("00 00 00 03 0A 5B 5D")},
        {"replay", Frame::bytes(Kind::replay, sampleId, std::string("\x1b[1m\0x", 6)),
         hex("00 00 00 17 0B") + sampleIdBytes + std::string("\x1b[1m\0x", 6)},
        {"replay empty", Frame::bytes(Kind::replay, sampleId, ""), hex("00 00 00 11 0B") + sampleIdBytes},
        {"output", Frame::bytes(Kind::output, sampleId, "\r\n"), hex("00 00 00 13 0C") + sampleIdBytes + "\r\n"},
        {"exited", Frame::json(Kind::exited, PTYProtocol::Exit{sampleId, 137}),
         hex("00 00 00 3D 0D") + R"({"exitCode":137,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        {"created", Frame::json(Kind::created, session), hex("00 00 00 69 0E") + sessionJson},
        {"failure", Frame::json(Kind::failure, std::string_view("终端编号已被使用")), hex("00 00 00 1B 0F") + failureJson},
        {"displaced", Frame::json(Kind::displaced, sampleId), hex("00 00 00 27 10") + sampleIdJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame.encoded(), c.wire);
        Decoder decoder;
        // The decoder gets the hand-written bytes and not the encoder's result, so each direction
        // is checked on its own.
        std::vector<Frame> frames = decoder.receive(c.wire);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.frame);
    }
}

// Readers take the keys in any order, ignore unknown ones, and the id's digits in either case.
TEST(PTYProtocolFrames, HandWrittenPayloadsDecode) {
    // Besides the shuffled keys, this has an unknown key with nested content, a lower-case id and
    // an explicit null, which must read the same as a missing optional field.
    Frame created(Kind::created, R"({"shellPid":7,"extra":{"x":[1]},"createdAt":1.25,"exitCode":3,)"
                                 R"("projectRoot":"/r","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","foregroundPid":null})");
    PTYProtocol::Session s = created.decode<PTYProtocol::Session>();
    EXPECT_EQ(s.id, sampleId);
    // The id is written back in upper case whatever case it was read in.
    EXPECT_EQ(s.id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(s.shellPid, 7);
    EXPECT_EQ(s.exitCode, 3);
    EXPECT_FALSE(s.foregroundPid);
    EXPECT_EQ(s.createdAt, 1.25);

    // 65535 is the largest accepted column count; the next value up is refused in the test below.
    // An empty env is valid.
    Frame create(Kind::create, R"({"rows":1,"cols":65535,"argv":["/bin/sh"],"env":{},"cwd":"/","projectRoot":"/",)"
                               R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    PTYProtocol::Create c = create.decode<PTYProtocol::Create>();
    EXPECT_EQ(c.cols, 65535);
    EXPECT_EQ(c.rows, 1);
    EXPECT_EQ(c.argv, std::vector<std::string>{"/bin/sh"});

    // The payload is two quote characters, which is a JSON text of length zero and not an empty
    // payload.
    EXPECT_EQ(Frame(Kind::failure, "\"\"").decode<std::string>(), "");
    EXPECT_EQ(Frame(Kind::attach, sampleIdJson).decode<Uuid>(), sampleId);
}

TEST(PTYProtocolFrames, UnreadablePayloadsFailWithTheJsonError) {
    // A valid id shared by the record cases, so that each of them fails for the one defect in its
    // name.
    const std::string id = "\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // Numbers sit just outside their range where there is one: 2147483648 is one past the largest
    // signed 32-bit value, and 65536 is one past the largest 16-bit one. They must be refused and
    // not wrapped, or 65536 columns would turn into 0.
    std::vector<Case> cases = {
        {"session without createdAt",
         [&] { Frame(Kind::created, "{" + id + R"(,"projectRoot":"/","shellPid":1})").decode<PTYProtocol::Session>(); }},
        {"session with text pid",
         [&] { Frame(Kind::created, "{" + id + R"(,"projectRoot":"/","shellPid":"1","createdAt":0})").decode<PTYProtocol::Session>(); }},
        {"pid beyond 32 bits",
         [&] { Frame(Kind::created, "{" + id + R"(,"projectRoot":"/","shellPid":2147483648,"createdAt":0})").decode<PTYProtocol::Session>(); }},
        {"resize cols above 65535", [&] { Frame(Kind::resize, "{" + id + R"(,"cols":65536,"rows":1})").decode<PTYProtocol::Resize>(); }},
        {"resize negative rows", [&] { Frame(Kind::resize, "{" + id + R"(,"cols":1,"rows":-1})").decode<PTYProtocol::Resize>(); }},
        {"resize fractional cols", [&] { Frame(Kind::resize, "{" + id + R"(,"cols":1.5,"rows":1})").decode<PTYProtocol::Resize>(); }},
        {"create cols above 65535",
         [&] { Frame(Kind::create, "{" + id + R"(,"projectRoot":"/","cwd":"/","env":{},"argv":[],"cols":70000,"rows":1})").decode<PTYProtocol::Create>(); }},
        {"create env value not text",
         [&] { Frame(Kind::create, "{" + id + R"(,"projectRoot":"/","cwd":"/","env":{"A":1},"argv":[],"cols":1,"rows":1})").decode<PTYProtocol::Create>(); }},
        {"hello with null version", [] { Frame(Kind::hello, R"({"protocolVersion":null,"runningCount":0})").decode<PTYProtocol::Hello>(); }},
        {"id too short", [] { Frame(Kind::attach, "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5\"").decode<Uuid>(); }},
        {"id not text", [] { Frame(Kind::attach, "12").decode<Uuid>(); }},
        {"failure text not JSON", [] { Frame(Kind::failure, "oops").decode<std::string>(); }},
        {"list not an array", [] { Frame(Kind::sessions, "{}").decode<std::vector<PTYProtocol::Session>>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A payload that cannot be read gives a JSONError, not a Failure, so callers that handle
        // just Failure will not catch it.
        EXPECT_THROW(c.read(), PTYProtocol::JSONError);
    }
}

TEST(PTYProtocolRecords, OptionalFieldsAndDerivedValues) {
    PTYProtocol::Session s;
    s.id = sampleId;
    s.projectRoot = "/p";
    s.shellPid = 10;
    // Has more digits than a short decimal form would keep, so the round trip below fails if
    // writing rounds the time.
    s.createdAt = 787654321.1234567;
    Json written = s.toJson();
    ASSERT_TRUE(written.isObject());
    std::vector<std::string> keys;
    for (const auto& [key, value] : *written.objectPtr()) keys.push_back(key);
    // Unset optional fields are left out altogether and not written as null, and the keys come out
    // sorted, which the golden bytes depend on.
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "id", "projectRoot", "shellPid"}));
    EXPECT_EQ(Frame::json(Kind::created, s).decode<PTYProtocol::Session>(), s);

    struct Case {
        std::optional<std::int32_t> foregroundPid;
        std::optional<std::string> foregroundName, backgroundJobName;
        std::optional<std::int32_t> exitCode;
        std::optional<std::string> expected;
    };
    // In order: nothing running; a process whose name is unknown, which gets a general word; a
    // named foreground program; a background job alone; and an exited session. The last has exit
    // code 0, so the code's presence and not its value must decide, and it hides both names.
    std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {12, std::nullopt, std::nullopt, std::nullopt, "程序"},
        {12, "vim", std::nullopt, std::nullopt, "vim"},
        {std::nullopt, std::nullopt, "sleep", std::nullopt, "sleep"},
        {12, "vim", "sleep", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        PTYProtocol::Session r = s;
        r.foregroundPid = c.foregroundPid;
        r.foregroundName = c.foregroundName;
        r.backgroundJobName = c.backgroundJobName;
        r.exitCode = c.exitCode;
        EXPECT_EQ(r.runningProgram(), c.expected);
        EXPECT_EQ(r.hasExited(), c.exitCode.has_value());
    }
}

TEST(PTYProtocolRecords, HelloCompatibility) {
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_NO_THROW((PTYProtocol::Hello{1, 5}.requireCompatibility()));
    try {
        PTYProtocol::Hello{2, 7}.requireCompatibility();
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Case::incompatible);
        // The failure carries the other side's whole record, so a caller can still see its version
        // and running count.
        EXPECT_EQ(failure.peerHello(), (PTYProtocol::Hello{2, 7}));
        EXPECT_STREQ(failure.what(), "后台终端服务版本不兼容");
    }
}

TEST(PTYProtocolRecords, ByteFramesSplitAtSixteenBytes) {
    // Exactly 16 bytes is the smallest valid byte frame: an id with no data after it. One byte
    // less cannot hold an id and is malformed.
    auto [id, data] = Frame(Kind::output, sampleIdBytes).bytes();
    EXPECT_EQ(id, sampleId);
    EXPECT_EQ(data, "");
    EXPECT_EQ(caseOf([&] { Frame(Kind::output, sampleIdBytes.substr(0, 15)).bytes(); }), Failure::Case::malformedFrame);
}

TEST(PTYProtocolFailures, MessagesAndEquality) {
    struct Case {
        Failure failure;
        const char* message;
    };
    // A service failure shows its own text unchanged, even when that is empty; the other cases
    // have fixed messages.
    std::vector<Case> cases = {
        {Failure::incompatible({2, 0}), "后台终端服务版本不兼容"}, {Failure::service("自定义"), "自定义"},
        {Failure::service(""), ""}, {Failure::malformedFrame(), "后台终端消息格式不正确"},
        {Failure::frameTooLarge(), "后台终端消息太长"}, {Failure::disconnected(), "后台终端连接已断开"},
        {Failure::timeout(), "后台终端服务响应超时"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.failure.errorDescription(), c.message);
    EXPECT_EQ(Failure::service("a"), Failure::service("a"));
    EXPECT_FALSE(Failure::service("a") == Failure::service("b"));
    // The two differ just in the running count, so equality has to compare the attached record and
    // not the case alone.
    EXPECT_FALSE(Failure::incompatible({2, 0}) == Failure::incompatible({2, 1}));
    EXPECT_FALSE(Failure::timeout() == Failure::disconnected());
}

TEST(PTYProtocolKinds, WireValues) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    // Going through all 256 values also proves that nothing outside 1 to 16 is taken for a kind.
    for (int raw = 0; raw < 256; ++raw) {
        std::optional<Kind> kind = PTYProtocol::kindFromRawValue(static_cast<std::uint8_t>(raw));
        EXPECT_EQ(kind.has_value(), raw >= 1 && raw <= 16) << raw;
        if (kind) {
            EXPECT_EQ(PTYProtocol::rawValue(*kind), raw);
        }
    }
    EXPECT_EQ(PTYProtocol::rawValue(Kind::displaced), 16);
    EXPECT_EQ(PTYProtocol::rawValue(Kind::sessions), 10);
}

// MARK: Limits

TEST(PTYProtocolLimits, EncoderRefusesPayloadsPastTheLimit) {
    // The largest payload: with the kind byte it makes 1,049,600, or 0x00100400, and the length
    // field itself brings the total to 1,049,604. One more payload byte is refused. The payload
    // has no id in front, as the encoder judges the size and not the content.
    std::string wire = Frame(Kind::output, std::string(1'049'599, 'x')).encoded();
    EXPECT_EQ(wire.size(), 1'049'604u);
    EXPECT_EQ(wire.substr(0, 5), hex("00 10 04 00 0C"));
    EXPECT_EQ(caseOf([] { Frame(Kind::output, std::string(1'049'600, 'x')).encoded(); }), Failure::Case::frameTooLarge);
}

TEST(PTYProtocolLimits, DecoderJudgesTheLengthFieldAlone) {
    {
        Decoder d; // the largest length: waits for the rest, then yields it
        EXPECT_TRUE(d.receive(hex("00 10 04 00")).empty());
        // The kind byte and 1,049,598 others make one byte less than announced, so the frame must
        // still be held back.
        EXPECT_TRUE(d.receive(std::string("\x0C") + std::string(1'049'598, 'y')).empty());
        std::vector<Frame> frames = d.receive("z");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload.size(), 1'049'599u);
        EXPECT_EQ(frames[0].payload.back(), 'z');
        EXPECT_EQ(d.bufferedSize(), 0u);
    }
    struct Case {
        const char* name;
        std::string bytes;
        Failure::Case expected;
    };
    // Four bytes are enough for a verdict, so an oversized frame is refused before its body has to
    // be stored. Zero is malformed because the length must at least cover the kind byte. In the
    // last case a valid list frame follows, but it is not reached.
    std::vector<Case> cases = {
        {"1,049,601", hex("00 10 04 01"), Failure::Case::frameTooLarge},
        {"FF FF FF FF", hex("FF FF FF FF"), Failure::Case::frameTooLarge},
        {"zero", hex("00 00 00 00"), Failure::Case::malformedFrame},
        {"zero with more after it", hex("00 00 00 00 00 00 00 01 02"), Failure::Case::malformedFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        EXPECT_EQ(caseOf([&] { d.receive(c.bytes); }), c.expected);
        // It consumed nothing and fails the same way again.
        EXPECT_EQ(d.bufferedSize(), c.bytes.size());
        // An empty read makes the decoder look at its buffer again, which still begins with the
        // bad length.
        EXPECT_EQ(caseOf([&] { d.receive(""); }), c.expected);
    }
}

TEST(PTYProtocolDecoder, FrameFedOneByteAtATime) {
    std::string wire = Frame::bytes(Kind::output, sampleId, "hello").encoded();
    Decoder d;
    // Stops one byte short of the 26-byte frame; the last byte is fed separately, since that one
    // must release it.
    for (size_t i = 0; i + 1 < wire.size(); ++i) {
        EXPECT_TRUE(d.receive(wire.substr(i, 1)).empty()) << i;
    }
    std::vector<Frame> frames = d.receive(wire.substr(wire.size() - 1));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Frame::bytes(Kind::output, sampleId, "hello"));
    // The frame was removed from the buffer when it was handed out, so an empty read does not
    // yield it twice.
    EXPECT_TRUE(d.receive("").empty());
}

TEST(PTYProtocolDecoder, SeveralFramesAndAPartialOneInOneRead) {
    std::string a = hex("00 00 00 01 02");
    std::string b = Frame::json(Kind::attach, sampleId).encoded();
    std::string c = Frame::bytes(Kind::input, sampleId, "x").encoded();
    std::string partial = Frame::bytes(Kind::input, sampleId, "tail").encoded();
    Decoder d;
    // The seven extra bytes are the length, the kind and the first two bytes of the id, so the cut
    // falls inside the payload.
    std::vector<Frame> frames = d.receive(a + b + c + partial.substr(0, 7));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, Kind::list);
    EXPECT_EQ(frames[1].kind, Kind::attach);
    EXPECT_EQ(frames[2].kind, Kind::input);
    EXPECT_EQ(d.bufferedSize(), 7u);
    frames = d.receive(partial.substr(7));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes().second, "tail");
}

TEST(PTYProtocolDecoder, BadKindFailsTheWholeCallOnlyOnceComplete) {
    // 0 and 0x11, which is 17, lie directly below and above the valid kinds.
    for (std::string kindByte : {hex("00"), hex("11")}) {
        Decoder d;
        std::string good = hex("00 00 00 01 02") + hex("00 00 00 01 09");
        std::string bad = hex("00 00 00 03") + kindByte + "ab";
        // Incomplete: no frames, no failure, even though the good ones are complete.
        std::vector<Frame> first = d.receive(good + bad.substr(0, 6));
        // The two complete frames are handed out now. The six bytes of the third stay buffered,
        // and its kind is not judged until the seventh arrives.
        EXPECT_EQ(first.size(), 2u);
        EXPECT_EQ(caseOf([&] { d.receive(bad.substr(6)); }), Failure::Case::malformedFrame);

        Decoder together;
        EXPECT_EQ(caseOf([&] { together.receive(good + bad); }), Failure::Case::malformedFrame);
        // In one read the bad frame makes the whole call throw, so the two good frames are not
        // returned either. All 17 bytes stay in the buffer, 10 of the good frames and 7 of the bad
        // one.
        EXPECT_EQ(together.bufferedSize(), good.size() + bad.size());
    }
    Decoder empty;
    EXPECT_TRUE(empty.receive("").empty());
}

} // namespace
} // namespace tovak
