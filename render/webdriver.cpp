// SPDX-License-Identifier: MIT
// A minimal HTTP/1.1 client for a WebDriver server on the loopback interface.
// Every request asks for "Connection: close", but an answer ends where its
// Content-Length or last chunk says, since not every server closes; a
// chunked body is joined back together. Marionette frames every message as
// its length in decimal, a colon and the JSON.
#include "render/webdriver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using deadline_clock = std::chrono::steady_clock;

// Turns an absolute deadline into a timeout for poll. A deadline already past gives 0 and not a
// negative number, which poll would take as waiting without limit; with 0 it still reports a
// socket that is ready at that moment.
int milliseconds_left(deadline_clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - deadline_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Loops because send may take only part of the bytes; sent marks where the next call goes on. The
// deadline covers the whole message, not each piece.
bool send_all(int sock, const std::string &bytes, deadline_clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd ready = {sock, POLLOUT, 0};
        if (poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            return false;
        // MSG_NOSIGNAL makes a connection closed by the peer come back as an error here instead of
        // raising SIGPIPE, which by default ends the process.
        ssize_t count = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// Folds ASCII letters only, whatever the locale, so that header names can be searched in one
// spelling. The body is not passed through here, as its case matters.
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// True once bytes hold a whole answer: the head and as much body as its
// Content-Length says, or a chunked body up to its last chunk. A server may
// keep the connection open whatever the request asked.
bool answer_complete(const std::string &bytes)
{
    std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return false;
    std::string head = lower(bytes.substr(0, head_end));
    // The leading line break ties the match to the start of a header line, so a longer name that
    // merely ends in content-length is not taken for it.
    std::size_t length_at = head.find("\r\ncontent-length:");
    // The 17 skips the line break and "content-length:", and strtoul passes over the blank after
    // it. With "HTTP/1.1 200 OK", "Content-Length: 5" and the body "hello", head_end is 34 and the
    // answer 43 bytes long: 43 - 38 = 5, so it is complete.
    if (length_at != std::string::npos)
        return bytes.size() - (head_end + 4) >=
               std::strtoul(head.c_str() + length_at + 17, nullptr, 10);
    // The search starts at head_end, not behind the blank line, because an empty chunked body has
    // its "0" directly after the head and the pattern then needs the head's own last line break.
    if (head.find("transfer-encoding: chunked") != std::string::npos)
        return bytes.find("\r\n0\r\n\r\n", head_end) != std::string::npos;
    return false; // the body runs to the end of the connection
}

// Appends to bytes until answer_complete is satisfied or the server closes.
bool receive_answer(int sock, std::string &bytes, deadline_clock::time_point deadline)
{
    char buffer[65536];
    while (!answer_complete(bytes)) {
        pollfd ready = {sock, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            return false;
        ssize_t count = recv(sock, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        // The peer closing counts as the end of the answer, the only end a body with neither
        // header has. Whether a head arrived at all is checked by http_request.
        if (count == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// Appends the joined chunks to body, so the caller passes an empty one. For
// "4\r\nWiki\r\n0\r\n\r\n" the size line ends at 1, the data is the 4 bytes from 3, and the next
// size line starts at 9, where the 0 ends the loop.
bool dechunk(const std::string &chunked, std::string &body)
{
    std::size_t at = 0;
    for (;;) {
        std::size_t line_end = chunked.find("\r\n", at);
        if (line_end == std::string::npos)
            return false;
        // The size is hexadecimal; strtoul stops at the first other character, so an extension
        // after a semicolon is ignored.
        std::size_t size = std::strtoul(chunked.c_str() + at, nullptr, 16);
        at = line_end + 2;
        if (size == 0)
            return true;
        if (at + size > chunked.size())
            return false;
        body.append(chunked, at, size);
        at += size + 2;
    }
}

// Reads exactly count bytes, or false when the deadline passes or the
// connection ends first.
bool receive_exactly(int sock, std::size_t count, std::string &bytes,
                     deadline_clock::time_point deadline)
{
    char buffer[65536];
    while (bytes.size() < count) {
        pollfd ready = {sock, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            return false;
        // Asking for no more than is missing leaves the bytes of a following frame in the socket;
        // nothing here could hand them to the next call.
        std::size_t want = std::min(sizeof buffer, count - bytes.size());
        ssize_t got = recv(sock, buffer, want, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// One Marionette frame: "LENGTH:" and LENGTH bytes of JSON. A frame is read
// to its end and no further, so the next one starts clean.
bool receive_frame(int sock, std::string &frame, deadline_clock::time_point deadline)
{
    // The length is read a byte at a time, as its number of digits is unknown: "12:" gives 1, then
    // 1 * 10 + 2 = 12. At least one digit must come before the colon and at most nine are
    // accepted, which keeps the length below 1,000,000,000.
    std::size_t length = 0;
    for (int digits = 0;; digits++) {
        std::string c;
        if (!receive_exactly(sock, 1, c, deadline))
            return false;
        if (c[0] == ':' && digits > 0)
            break;
        if (c[0] < '0' || c[0] > '9' || digits == 9)
            return false;
        length = length * 10 + static_cast<std::size_t>(c[0] - '0');
    }
    // receive_exactly counts what the string already holds towards the total, so an old content
    // would shorten the read.
    frame.clear();
    return receive_exactly(sock, length, frame, deadline);
}

// Returns a connected socket that the caller must close, or -1 with the reason in error.
int connect_loopback(int port, std::string &error)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // The text is built before close, which may change errno.
        error = "connect to port " + std::to_string(port) + ": " + std::strerror(errno);
        close(sock);
        return -1;
    }
    return sock;
}

} // namespace

// True means that an answer was read, not that the server agreed: an HTTP error status also
// returns true, so callers look at reply.status. One deadline is shared by sending and receiving.
bool http_request(int port, const std::string &method, const std::string &path,
                  const std::string &body, int seconds, http_reply &reply, std::string &error)
{
    auto deadline = deadline_clock::now() + std::chrono::seconds(seconds);
    reply = http_reply();
    int sock = connect_loopback(port, error);
    if (sock < 0)
        return false;
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (method == "POST")
        request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::string answer;
    bool whole = send_all(sock, request, deadline) && receive_answer(sock, answer, deadline);
    close(sock);
    if (!whole) {
        error = method + " " + path + ": no whole answer within " + std::to_string(seconds) +
                " seconds";
        return false;
    }
    std::size_t head_end = answer.find("\r\n\r\n");
    if (answer.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos) {
        error = method + " " + path + ": not an HTTP answer: " + answer.substr(0, 200);
        return false;
    }
    // The status follows the first blank: in "HTTP/1.1 200 OK" that is at 8, and atoi reads 200
    // from 9 up to the next blank.
    reply.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
    std::string head = lower(answer.substr(0, head_end));
    std::string content = answer.substr(head_end + 4);
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
        if (!dechunk(content, reply.body)) {
            error = method + " " + path + ": a chunked answer cut short";
            return false;
        }
    } else {
        reply.body = content;
    }
    return true;
}

// On success the caller owns sock and keeps it for the marionette_call calls; on failure it is -1
// and nothing is left open.
bool marionette_connect(int port, int seconds, int &sock, std::string &error)
{
    auto deadline = deadline_clock::now() + std::chrono::seconds(seconds);
    sock = connect_loopback(port, error);
    if (sock < 0)
        return false;
    std::string greeting;
    bool greeted = receive_frame(sock, greeting, deadline);
    // Parsing before greeted is tested does no harm: an empty or partial greeting comes back
    // discarded, and json_member then gives nullptr.
    json fields = parse_json(greeting);
    const json *protocol = json_member(fields, "marionetteProtocol");
    if (!greeted || !protocol || *protocol != 3) {
        error = "no Marionette greeting on port " + std::to_string(port) + ": " +
                greeting.substr(0, 200);
        close(sock);
        sock = -1;
        return false;
    }
    return true;
}

// One command and its answer, in step on the shared connection. A failure leaves sock open, and
// closing it stays with the caller.
bool marionette_call(int sock, int id, const std::string &name, const json &params, int seconds,
                     json &result, std::string &error)
{
    auto deadline = deadline_clock::now() + std::chrono::seconds(seconds);
    std::string message = json_text(json::array({0, id, name, params}));
    std::string frame;
    // The prefix counts bytes, which is what size() gives for the UTF-8 text, not characters.
    if (!send_all(sock, std::to_string(message.size()) + ":" + message, deadline) ||
        !receive_frame(sock, frame, deadline)) {
        error = name + ": no whole answer within " + std::to_string(seconds) + " seconds";
        return false;
    }
    // [1,ID,null,RESULT] on success, [1,ID,{"error":…,"message":…},null] on failure.
    json answer = parse_json(frame);
    // The array and size tests come first because indexing a discarded or differently shaped value
    // is not allowed. The id ties the answer to this command, so one left over from an earlier
    // call with another id is refused.
    if (!answer.is_array() || answer.size() != 4 || answer[0] != 1 || answer[1] != id) {
        error = name + ": not the answer to it: " + frame.substr(0, 200);
        return false;
    }
    if (!answer[2].is_null()) {
        std::string message_text = json_string(answer[2], "message");
        error = name + ": " + (message_text.empty() ? frame.substr(0, 300) : message_text);
        return false;
    }
    result = answer[3];
    return true;
}

std::string json_text(const json &value)
{
    // The -1 gives compact text on one line, and the false leaves non-ASCII characters as UTF-8
    // instead of escaping them.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json parse_json(const std::string &text)
{
    return json::parse(text, nullptr, false);
}

// The pointer leads into object, so it is valid only while object lives and the member is not
// removed.
const json *json_member(const json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A member that is missing, not a string or empty gives the same result; marionette_call then
// shows the raw frame instead.
std::string json_string(const json &object, const char *name)
{
    const json *member = json_member(object, name);
    return member && member->is_string() ? member->get<std::string>() : "";
}

// Each character adds 6 bits and each full 8 are taken off the top, so at most 6 wait between
// characters. In "TQ==" T is 19 and Q is 16: 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 = 77,
// the letter M; the 4 bits left are dropped. On false, bytes keeps what was decoded before the bad
// character.
bool decode_base64(const std::string &text, std::string &bytes)
{
    bytes.clear();
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=' || c == '\n' || c == '\r' || c == ' ')
            continue;
        else
            return false;
        // Bits already written out move up and finally off the end of the unsigned value; the mask
        // below hides those still there.
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return true;
}
