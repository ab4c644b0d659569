// The message reader on bytes as they arrive: split anywhere, several in one
// read, and malformed headers that it steps over to the next message.
#include "framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc.h"

namespace varsmith::lsp {
namespace {

// Every frame of `input` fed `step` bytes at a time, then what finish() left,
// as "body:TEXT" and "malformed:REASON:BYTES".
std::vector<std::string> frames(std::string_view input, std::size_t step) {
  // One reader takes the whole input, so a message split over several feeds is put together across
  // them.
  MessageReader reader;
  std::vector<std::string> out;
  // Each read is at most `step` bytes. With step 3 on a 10-byte input, the feeds start at 0, 3, 6
  // and 9, and substr cuts the last feed to 1 byte.
  for (std::size_t at = 0; at < input.size(); at += step) {
    reader.feed(input.substr(at, step));
    // Drained after every feed, because one read can finish several frames, as in the "two
    // messages" case fed whole.
    while (auto frame = reader.next()) {
      if (const auto* body = std::get_if<Body>(&*frame)) {
        out.push_back("body:" + body->text);
      } else {
        const auto& bad = std::get<Malformed>(*frame);
        out.push_back("malformed:" + bad.reason + ":" + bad.bytes);
      }
    }
  }
  // Bytes still held when the input ends come out as one Malformed, such as a body shorter than
  // its Content-Length.
  if (const auto rest = reader.finish())
    out.push_back("malformed:" + rest->reason + ":" + rest->bytes);
  return out;
}

// name labels failures through SCOPED_TRACE; expected uses the "body:" and "malformed:" strings
// that frames() builds.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      {"two messages",
       "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]",
       {"body:{}", "body:[1]"}},
      {"header names ignore case, other headers ignored",
       "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}",
       {"body:{}"}},
      {"an empty body", "Content-Length: 0\r\n\r\n", {"body:"}},
      {"no length, then a good message",
       "Content-Type: x\r\n\r\n{\"id\":1}Content-Length: 2\r\n\r\n{}",
       {"malformed:no Content-Length header:Content-Type: x\r\n\r\n{\"id\":1}", "body:{}"}},
      {"a length that is not a number",
       "Content-Length: -1\r\n\r\nxContent-Length: 1\r\n\r\n1",
       {"malformed:a Content-Length that is not a number:Content-Length: -1\r\n\r\nx", "body:1"}},
      {"two lengths",
       "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
       {"malformed:a second Content-Length header:Content-Length: 1\r\nContent-Length: "
        "1\r\n\r\nx"}},
      {"a header line without a colon",
       "Content-Length 2\r\n\r\n{}",
       {"malformed:a header line without ':':Content-Length 2\r\n\r\n{}"}},
      {"the input ends inside a body",
       "Content-Length: 9\r\n\r\n{}",
       {"malformed:end of input inside a message:Content-Length: 9\r\n\r\n{}"}},
      {"a length beyond any size",
       "Content-Length: 99999999999999999999999\r\n\r\n{}",
       {"malformed:a Content-Length out of range:Content-Length: "
        "99999999999999999999999\r\n\r\n{}"}},
      {"blank lines left at the end are nothing", "Content-Length: 2\r\n\r\n{}\r\n", {"body:{}"}},
      {"a body above the limit is refused at its header, and its bytes dropped",
       "Content-Length: 67108865\r\n\r\n{\"id\":1}",
       {"malformed:a Content-Length of 67108865 bytes, above the limit of 67108864:"
        "Content-Length: 67108865\r\n\r\n"}},
      {"a body at the limit is waited for",
       "Content-Length: 67108864\r\n\r\n{}",
       {"malformed:end of input inside a message:Content-Length: 67108864\r\n\r\n{}"}},
      {"junk is kept up to a bound for its id, then the next message",
       "Content-: x\r\n\r\n" + std::string(100000, 'j') + "Content-Length: 2\r\n\r\n{}",
       {"malformed:no Content-Length header:" +
            ("Content-: x\r\n\r\n" + std::string(100000, 'j')).substr(0, kMaxKeptMalformed),
        "body:{}"}},
      {"junk to the end of input",
       "Content-: x\r\n\r\n" + std::string(70000, 'j'),
       {"malformed:no Content-Length header:" +
            ("Content-: x\r\n\r\n" + std::string(70000, 'j')).substr(0, kMaxKeptMalformed)}},
  };
  return kCases;
}

TEST(Framing, FramesWhateverTheReadsAre) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Each case is read 1 byte, 3 bytes and the whole input at a time, and must give the same
    // frames each way. So no result may depend on where a read happens to split the bytes.
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, c.input.size()}) {
      EXPECT_EQ(frames(c.input, step), c.expected) << "read " << step << " bytes at a time";
    }
  }
}

TEST(Framing, FrameWritesTheHeader) {
  // The length counts bytes, not characters: {"a":"é"} has 9 characters, but é takes 2 bytes in
  // UTF-8, so the length is 10.
  EXPECT_EQ(frame("{\"a\":\"\xC3\xA9\"}"), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
}

TEST(Framing, IdsAreFoundInBrokenJson) {
  // find_id gets the id out of JSON that may be cut off. It returns an integer or a string and
  // shows it as dumped JSON. The "id" that is a value in {"x":"id","id":4} is not taken for the
  // key, so the result there is 4.
  const std::pair<const char*, const char*> kIds[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":)", "7"},
      {R"({"id" : "abc", )", "\"abc\""},
      {R"({"id":-3})", "-3"},
      {R"({"method":"x","id":12)", "12"},
      {R"({"x":"id","id":4})", "4"},
  };
  for (const auto& [bytes, id] : kIds) {
    const auto found = find_id(bytes);
    ASSERT_TRUE(found.has_value()) << bytes;
    EXPECT_EQ(found->dump(), id) << bytes;
  }
  // No id is found for a fraction, a string holding an escaped quote, a missing value, text with
  // no id, or a null id.
  for (const char* bytes :
       {R"({"id":1.5})", R"({"id":"a\"b"})", R"({"id":})", "{", R"({"id":null})"}) {
    EXPECT_FALSE(find_id(bytes).has_value()) << bytes;
  }
}

}  // namespace
}  // namespace varsmith::lsp
