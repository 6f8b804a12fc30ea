// SPDX-License-Identifier: MIT
// mosaro-check -h and -f against the engines: a corpus of headers as authors
// write them (every doctype family, what may stand before a doctype, each
// with and without img{display:block}; the mending rules and the breaking
// ones; wrappers; linked sheets) around one layout, rendered in each engine.
// For every page: the mode the engine chose must be the mode mosaro-check
// names, and mosaro-check may say "joins up" only where the engine joins.
// Every pixel of the picture is probed with elementFromPoint, and the link
// found must be the slice's own, or the one mosaro-check's click note names.
//
// The pages are served over HTTP from 127.0.0.1 as text/html, as a web
// server would: opened as files, WebKitGTK reads an XHTML doctype's page as
// XML. The confusion matrix per engine and mode goes to standard output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/browser/engine_gate.h"
#include "tests/browser/screenshot.h"
#include "tests/support/harness.h"

namespace
{

using json = nlohmann::json;

// Picture 60 x 40 in three bands: a 20-row band linked to a.html; a 5-row
// band of two slices, the left one linked to b.html; a 15-row band linked
// to c.html. In quirks mode b.html's box reaches above its 5-row image.
const int picture_width = 60, picture_height = 40;
// Corners are inclusive pixel numbers: "0 20 29 24" covers columns 0 to 29 and rows 20 to 24, so
// 30 x 5. This text is what both programs read; the table of slices below repeats it for the
// comparisons, and the two must change together.
const char slice_text[] = "0 0 59 19 a.html\n0 20 29 24 b.html\n30 20 59 24\n0 25 59 39 c.html\n";
// Both corners belong to the slice, so its width is x2 - x1 + 1 and its height y2 - y1 + 1.
struct slice_rect {
    int x1, y1, x2, y2;
    // Empty where the slice has no link, which equals what the script reports for a pixel outside
    // any anchor.
    const char *link;
};
// In the order of slice_text, since judge_page pairs the k-th measured image with the k-th entry.
// Together they cover the picture without gap or overlap: 1200 + 150 + 150 + 900 = 2400 = 60 x 40
// pixels, so a search by pixel finds exactly one owner.
const slice_rect slices[] = {{0, 0, 59, 19, "a.html"},
                             {0, 20, 29, 24, "b.html"},
                             {30, 20, 59, 24, ""},
                             {0, 25, 59, 39, "c.html"}};

// One page around the shared layout. The header opens the document and perhaps a wrapper, which
// the footer must then close. An empty footer means that no footer file is written and no -f is
// passed.
struct header_case {
    std::string name;
    std::string header;
    std::string footer;
    // A flat list of pairs: even places hold a path relative to the case's folder, odd places the
    // text of that file. The only subfolder the test creates is css.
    std::vector<std::string> files; // name, text, ...
};

// A block image sits on no text line, so no space for letters below the baseline is left under it.
// That space is what pulls slices apart in no-quirks mode.
const char block_rule[] = "<style>img{display:block}</style>\n";

// Builds the pages in two parts: 21 doctype openings, each without and with block_rule, make 42;
// then come 28 style and wrapper cases, 70 in all. A case's place in the vector becomes its folder
// number, so inserting one in the middle renumbers those behind it.
std::vector<header_case> make_corpus()
{
    // The second string is put before the html tag byte for byte, so it also holds whatever stands
    // before the doctype. Small differences decide the mode: HTML 4.01 Transitional gives quirks
    // mode without a system identifier and limited-quirks with one, and text or a tag ahead of the
    // doctype gives quirks mode, where a comment does not.
    const std::vector<std::pair<const char *, std::string>> doctypes = {
        {"no doctype", ""},
        {"HTML 3.2", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n"},
        {"HTML 4.0 Transitional with system id",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n"},
        {"HTML 4.01 Transitional",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"},
        {"HTML 4.01 Transitional with system id",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
         "\"http://www.w3.org/TR/html4/loose.dtd\">\n"},
        {"HTML 4.01 Transitional with an empty system id",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">\n"},
        {"HTML 4.01 Frameset with system id",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
         "\"http://www.w3.org/TR/html4/frameset.dtd\">\n"},
        {"HTML 4.01 Strict", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                             "\"http://www.w3.org/TR/html4/strict.dtd\">\n"},
        {"XHTML 1.0 Transitional",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"},
        {"XHTML 1.0 Transitional after an XML declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML "
         "1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"},
        {"XHTML 1.0 Strict", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"},
        {"XHTML 1.0 Strict after an XML declaration",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"},
        {"HTML5", "<!DOCTYPE html>\n"},
        {"HTML5 in odd case", "<!doctype HtMl>\n"},
        {"HTML5 with odd spacing", "<!DOCTYPE\n   html   >\n"},
        {"HTML5 legacy-compat", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n"},
        {"IBM system id", "<!DOCTYPE html SYSTEM "
                          "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">\n"},
        {"a comment before HTML5", "<!-- site header -->\n<!DOCTYPE html>\n"},
        {"a BOM before HTML5", "\xEF\xBB\xBF<!DOCTYPE html>\n"},
        {"text before HTML5", "Welcome\n<!DOCTYPE html>\n"},
        {"a tag before HTML5", "<meta charset=\"utf-8\">\n<!DOCTYPE html>\n"},
    };
    std::vector<header_case> corpus;
    for (const auto &d : doctypes) {
        // The head is left open here so that the second page of the pair can add its style before
        // the head is closed. The two pages then differ in that rule alone.
        std::string page = d.second + "<html><head><title>t</title>\n";
        corpus.push_back({d.first, page + "</head><body>\n", "", {}});
        corpus.push_back({std::string(d.first) + " + img{display:block}",
                          page + block_rule + "</head><body>\n",
                          "",
                          {}});
    }
    // The base for no-quirks cases. It too stops inside the head, leaving room for a style, a meta
    // or a link.
    const std::string html5 = "<!DOCTYPE html>\n<html><head><title>t</title>\n";
    auto rules = [&](const std::string &css) {
        return html5 + "<style>" + css + "</style>\n</head><body>\n";
    };
    const std::string quirks = "<html><head><title>t</title>\n";
    // The same wrapping without a doctype, which puts the page in quirks mode. The same rule can
    // then be tried in both modes, as td{padding:2px} is.
    auto quirks_rules = [&](const std::string &css) {
        return quirks + "<style>" + css + "</style>\n</head><body>\n";
    };
    // Sets no display for images. The no-quirks case therefore adds img{display:block} to it,
    // while the quirks case uses it as it stands.
    const std::string reset =
        "html,body,div,span,h1,p,a,img,center,table,caption,tbody,tfoot,thead,tr,th,td{margin:0;"
        "padding:0;border:0;font-size:100%;font:inherit;vertical-align:baseline}\n"
        "body{line-height:1}\ntable{border-collapse:collapse;border-spacing:0}\n";
    // Where a case is about some other rule, img{display:block} usually comes with it, so that a
    // tear can be laid to the rule in the name and not to the text line under an inline image. The
    // cases marked "alone" leave it out on purpose.
    std::vector<header_case> style_cases = {
        {"td{font-size:0}", rules("td{font-size:0}"), "", {}},
        {"img{vertical-align:top} td{line-height:0}",
         rules("img{vertical-align:top}td{line-height:0}"),
         "",
         {}},
        {"img{vertical-align:top} alone", rules("img{vertical-align:top}"), "", {}},
        {"img{vertical-align:bottom} alone", rules("img{vertical-align:bottom}"), "", {}},
        {"td{line-height:0} alone", rules("td{line-height:0}"), "", {}},
        {"border-collapse alone", rules("table{border-collapse:collapse}"), "", {}},
        {"td{padding:2px}", rules("img{display:block}td{padding:2px}"), "", {}},
        {"td{padding:2px} in quirks mode", quirks_rules("td{padding:2px}"), "", {}},
        {"table{border-spacing:2px}", rules("img{display:block}table{border-spacing:2px}"), "", {}},
        {"img{border:1px solid}", rules("img{display:block}img{border:1px solid}"), "", {}},
        {"img{height:auto}", rules("img{display:block;height:auto}"), "", {}},
        {"table{width:100%}", rules("img{display:block}table{width:100%}"), "", {}},
        {"body{zoom:1.5}", rules("img{display:block}body{zoom:1.5}"), "", {}},
        {"img{max-width:100%} in a narrow container",
         rules("img{display:block;max-width:100%}") + "<div style=\"width:40px\">\n",
         "</div>\n",
         {}},
        {"img{max-width:100%} with room", rules("img{display:block;max-width:100%}"), "", {}},
        {"*{box-sizing:border-box}", rules("img{display:block}*{box-sizing:border-box}"), "", {}},
        {"body{line-height:1.5}", rules("img{display:block}body{line-height:1.5}"), "", {}},
        {"html{font-size:20px}", rules("img{display:block}html{font-size:20px}"), "", {}},
        {"a pasted reset", rules(reset + "img{display:block}"), "", {}},
        {"a pasted reset in quirks mode", quirks_rules(reset), "", {}},
        {"td{line-height:50px} in quirks mode", quirks_rules("td{line-height:50px}"), "", {}},
        {"td{font-size:30px} in quirks mode", quirks_rules("td{font-size:30px}"), "", {}},
        {"a centred 600 px wrapper table",
         rules("img{display:block}") + "<table align=\"center\" width=\"600\" cellpadding=\"0\" "
                                       "cellspacing=\"0\" border=\"0\"><tr><td align=\"center\">\n",
         "</td></tr></table>\n",
         {}},
        {"centre", rules("img{display:block}") + "<center>\n", "</center>\n", {}},
        {"a viewport meta",
         html5 +
             "<meta name=\"viewport\" content=\"width=device-width, "
             "initial-scale=1\">\n" +
             block_rule + "</head><body>\n",
         "",
         {}},
        {"a local linked sheet",
         html5 + "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head><body>\n",
         "",
         {"css/site.css", "/* site */\nbody { margin: 0 }\nimg { display: block }\n"}},
        {"a local linked sheet with td padding",
         html5 + "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head><body>\n",
         "",
         {"css/site.css", "img { display: block }\ntd { padding: 1px }\n"}},
        {"a footer style with td padding",
         rules("img{display:block}"),
         "<style>td{padding:1px}</style>\n",
         {}},
    };
    corpus.insert(corpus.end(), style_cases.begin(), style_cases.end());
    return corpus;
}

// ---- A small HTTP server: every file under root, as text/html or by type.

struct page_server {
    // -1 stands for no socket, and stop_server closes only a descriptor of 0 or more.
    int socket_fd = -1;
    int port = 0;
    std::string root;
    // Written by the test's thread and read by the server's, hence atomic. The other fields that
    // serve uses are set before the thread starts and stay unchanged while it runs.
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Goes by the ending alone and is case-sensitive. Whatever matches none of the three endings is
// called text/html, and that is how index.html gets its type.
std::string content_type(const std::string &path)
{
    // The length is compared first because path.size() - e.size() is unsigned: for a path shorter
    // than the ending it would wrap round to a huge position, and compare would throw.
    auto ends = [&](const char *end) {
        std::string e = end;
        return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".jpg"))
        return "image/jpeg";
    if (ends(".gif"))
        return "image/gif";
    if (ends(".css"))
        return "text/css";
    return "text/html";
}

// The server thread's loop: takes one connection at a time, answers one request on it and closes
// it. The method is not looked at and a request body is not read.
void serve(page_server &server)
{
    while (!server.stop) {
        // The listening socket has a receive timeout, so accept also returns -1 when nobody
        // connects for 200 ms. That brings the loop back to the test of stop; without the timeout
        // a quiet server could not be ended.
        int client = accept(server.socket_fd, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string request;
        char block[4096];
        // A request can arrive in several pieces, so reading goes on until the blank line that
        // ends the headers, or until the browser closes or an error comes.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(client, block, sizeof block);
            if (n <= 0)
                break;
            request.append(block, static_cast<std::size_t>(n));
        }
        // The path lies between the first two spaces. In "GET /case3/index.html HTTP/1.1" start is
        // 4 and the next space is at 21, so 17 characters are taken.
        std::size_t start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        // Cuts off a query. Without a question mark find gives npos, and substr then keeps the
        // whole path.
        path = path.substr(0, path.find('?'));
        std::string file = server.root + path;
        std::string body, status = "200 OK";
        // A path with two dots in a row gets the same 404 with an empty body as a file that does
        // not exist, so a test file's name may not contain them.
        if (path.find("..") != std::string::npos || !file_exists(file))
            status = "404 Not Found";
        else
            body = read_file(file);
        // Content-Length counts the bytes of the body, so an image with zero bytes in it goes out
        // whole. The connection ends after each answer because serve reads no second request from
        // it.
        std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type(path) +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
        // write may take fewer bytes than offered, so the loop carries on from where the last call
        // stopped. An error gives up on this answer only, not on the server.
        std::size_t sent = 0;
        while (sent < answer.size()) {
            ssize_t n = write(client, answer.data() + sent, answer.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        close(client);
    }
}

// Returns with the port known and the thread accepting. On false no thread has been started. The
// server object must stay in place until stop_server, since the thread works on it by reference.
bool start_server(page_server &server)
{
    server.socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (server.socket_fd < 0)
        return false;
    int yes = 1;
    setsockopt(server.socket_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so test runs side by side do not collide. The
    // number is known only after bind, which is why getsockname fills the same address again
    // below.
    address.sin_port = 0;
    if (bind(server.socket_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(server.socket_fd, 16) != 0)
        return false;
    socklen_t length = sizeof address;
    getsockname(server.socket_fd, reinterpret_cast<sockaddr *>(&address), &length);
    server.port = ntohs(address.sin_port);
    // 0 seconds and 200000 microseconds. It is set before the thread starts, so that the first
    // accept already has the limit.
    timeval wait{0, 200000};
    setsockopt(server.socket_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // std::thread copies its arguments, and page_server cannot be copied because of its atomic and
    // its thread. std::ref hands over the object itself, so both threads see the same stop flag.
    server.thread = std::thread(serve, std::ref(server));
    return true;
}

// The order matters: the flag first, then the join, which may take up to about 200 ms while accept
// runs out its wait, and the socket last. Closed earlier, its number could be given to another
// file while the thread still accepts on it.
void stop_server(page_server &server)
{
    server.stop = true;
    if (server.thread.joinable())
        server.thread.join();
    if (server.socket_fd >= 0)
        close(server.socket_fd);
}

// ---- The page's own numbers ---------------------------------------------------

// Run after the load: the mode, the limited-quirks probe (a 1 x 10 inline
// image in a div: 10 px high without a text line, 18 or more with one), the
// table's and every slice's box, and the link under every picture pixel.
const char measure_script[] = R"(
var r = {mode: document.compatMode, probe: -1, table: null, boxes: [], links: [], hits: ''};
var first = document.querySelector('img[src="pg1.jpg"]');
var table = first ? first.closest('table') : null;
if (!table) return r;
var t = table.getBoundingClientRect();
r.table = [t.left, t.top, t.width, t.height];
var images = table.getElementsByTagName('img');
for (var i = 0; i < images.length; i++) {
  if (images[i].getAttribute('src') == 'spacer.gif') continue;
  var b = images[i].getBoundingClientRect();
  r.boxes.push([b.left - t.left, b.top - t.top, b.width, b.height]);
}
for (var y = 0; y < PICTURE_HEIGHT; y++)
  for (var x = 0; x < PICTURE_WIDTH; x++) {
    var e = document.elementFromPoint(t.left + x, t.top + 1 + y);
    var a = e ? e.closest('a') : null;
    var href = a ? a.getAttribute('href') : '';
    var k = r.links.indexOf(href);
    if (k < 0) { r.links.push(href); k = r.links.length - 1; }
    r.hits += String.fromCharCode(65 + k);
  }
var d = document.createElement('div');
d.setAttribute('style', 'display:block!important;font-size:16px!important;line-height:normal!important;padding:0!important;border:0!important;margin:0!important');
d.innerHTML = '<img src="spacer.gif" width="1" height="10" style="display:inline!important;vertical-align:baseline!important;border:0!important;padding:0!important;margin:0!important;width:1px!important;height:10px!important;max-width:none!important">';
document.body.appendChild(d);
r.probe = d.getBoundingClientRect().height;
d.remove();
return r;
)";

// Puts the picture's size into the script as plain numbers. Only the first occurrence of each name
// is replaced, so the script must use each of them exactly once.
std::string script_for_picture()
{
    std::string s = measure_script;
    for (auto [key, value] : {std::pair<std::string, int>{"PICTURE_HEIGHT", picture_height},
                              {"PICTURE_WIDTH", picture_width}}) {
        std::size_t at = s.find(key);
        s.replace(at, key.size(), std::to_string(value));
    }
    return s;
}

// What the engine made of a page. why says what spoiled the join and stays empty when joins is
// true; hit_links is filled only in that case.
struct engine_page {
    bool answered = false;
    std::string mode; // "quirks", "limited-quirks", "no-quirks"
    bool joins = false;
    std::string why;
    // The pixel at x, y is entry y * 60 + x, so the first pixel of row 20 is entry 1200.
    std::vector<std::string> hit_links; // per pixel, row by row
};

// Turns the script's answer into a verdict, stopping at the first thing out of place. The mode is
// settled before the geometry, so a page that tears still has its mode compared and counted.
engine_page judge_page(const std::string &measures)
{
    engine_page page;
    // With exceptions switched off, a text that is not JSON, an empty one included, comes back as
    // a discarded value. The page then counts as not joined and its mode stays empty.
    json r = json::parse(measures, nullptr, false);
    if (r.is_discarded() || !r.is_object()) {
        page.why = "no numbers";
        return page;
    }
    page.answered = true;
    double probe = r.value("probe", -1.0);
    // compatMode tells only quirks from the rest, because limited-quirks also reports CSS1Compat.
    // The probe splits those two: 10 px means that the image alone made the height, 18 or more
    // that a text line did. 10.5 leaves room for rounding.
    page.mode = r.value("mode", "") == "BackCompat" ? "quirks"
                : probe <= 10.5                     ? "limited-quirks"
                                                    : "no-quirks";
    if (!r["table"].is_array()) {
        page.why = "no table";
        return page;
    }
    std::vector<double> table = r["table"].get<std::vector<double>>();
    // The table must measure exactly 60 x 41: the picture and one row of 1 px above it. Any
    // padding, spacing or gap under an image shows here first.
    if (table[2] != picture_width || table[3] != picture_height + 1) {
        page.why = "table " + std::to_string(table[2]) + " x " + std::to_string(table[3]);
        return page;
    }
    std::size_t k = 0;
    for (const json &box : r["boxes"]) {
        std::vector<double> b = box.get<std::vector<double>>();
        const slice_rect &s = slices[k];
        // Boxes are relative to the table, so the row above the picture moves each slice down by
        // 1. Slice 2, from 0,20 to 29,24, must be at 0,21 and measure 30 x 5. The comparison is
        // exact, so a shift of a fraction of a pixel counts as a tear.
        if (k >= 4 || b[0] != s.x1 || b[1] != s.y1 + 1 || b[2] != s.x2 - s.x1 + 1 ||
            b[3] != s.y2 - s.y1 + 1) {
            page.why = "slice " + std::to_string(k + 1) + " at " + std::to_string(b[0]) + "," +
                       std::to_string(b[1]) + " size " + std::to_string(b[2]) + " x " +
                       std::to_string(b[3]);
            return page;
        }
        k++;
    }
    // Catches too few images; a fifth one has already failed in the loop.
    if (k != 4) {
        page.why = std::to_string(k) + " slices";
        return page;
    }
    page.joins = true;
    std::vector<std::string> links = r["links"].get<std::vector<std::string>>();
    std::string hits = r.value("hits", "");
    // The script writes one letter per pixel, A for the first link it met, B for the second and so
    // on. This turns the letters back into links, with "?" for a letter beyond the list.
    for (char c : hits) {
        std::size_t index = static_cast<std::size_t>(c - 'A');
        page.hit_links.push_back(index < links.size() ? links[index] : "?");
    }
    return page;
}

struct check_answer {
    bool joins;
    std::string mode;
    // Keyed by column and row of the whole picture, not of the slice, with row 0 the picture's
    // first. The script's extra 1 px down makes its rows agree with these.
    std::string out;
    // Pixels that the click notes send elsewhere: (x, y) -> link.
    std::map<std::pair<int, int>, std::string> moved_clicks;
    bool clicks_untold; // the note says where clicks land cannot be told
};

// Reads mosaro-check's report: its status, the mode it names, its click notes.
check_answer run_check(const std::string &folder, bool header, bool footer)
{
    // The same slices, header and footer that the page was built from, so the report and the
    // rendering speak of one page.
    std::vector<std::string> arguments = {"-i", "source.jpg", "-c", "page.slices"};
    if (header)
        arguments.insert(arguments.end(), {"-h", "header.html"});
    if (footer)
        arguments.insert(arguments.end(), {"-f", "footer.html"});
    run_result run = run_program(mosaro_check_binary(), folder, arguments);
    check_answer answer{run.status == 0, "quirks", run.out, {}, false};
    answer.clicks_untold =
        run.out.find("lands on its own slice's link cannot be told") != std::string::npos;
    // 0 is the answer "joins up" and 1 its opposite. Any other status means that the program gave
    // no verdict, which fails the case even though joins then reads false.
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;
    // "header.html:N: MODE mode: why", the first line that names the header.
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
        // "header.html:" is 12 characters long, so the comparison accepts it only at the start of
        // a line, and the search for the mode begins right behind it.
        if (run.out.compare(at, 12, "header.html:") != 0)
            continue;
        std::size_t line_end = run.out.find('\n', at);
        std::size_t after = run.out.find(": ", at + 12);
        std::size_t end = run.out.find(" mode", after);
        // In "header.html:1: no-quirks mode: why" after is 13 and end is 24, so 9 characters from
        // 15 on are taken: "no-quirks". Both finds must fall inside this line, or words from a
        // later line would be read as the mode. Otherwise the mode stays "quirks".
        if (after < line_end && end < line_end)
            answer.mode = run.out.substr(after + 2, end - after - 2);
        break;
    }
    // "note: in quirks mode, clicks on rows A-B of slice J (columns C-D) go to L, ..."
    std::size_t at = 0;
    while ((at = run.out.find("clicks on row", at)) != std::string::npos) {
        // c and d start at -1 to show later whether the note named columns. The short form does
        // not write them.
        int a = 0, b = 0, j = 0, c = -1, d = -1;
        char link[256] = "";
        const char *text = run.out.c_str() + at;
        // The form with columns must fill six values. If it fails, the form without columns is
        // read from the same place and must fill four. The link ends at the first comma, and the
        // width of 255 leaves one place in link for the closing zero.
        if (std::sscanf(text, "clicks on rows %d-%d of slice %d (columns %d-%d) go to %255[^,]", &a,
                        &b, &j, &c, &d, link) < 6 &&
            std::sscanf(text, "clicks on rows %d-%d of slice %d go to %255[^,]", &a, &b, &j, link) <
                4) {
            // Steps past the start of this match, or find would return the same place for ever.
            at++;
            continue;
        }
        const slice_rect &s = slices[j - 1];
        // A note without columns holds for the slice's full width: for slice 2 that is columns 0
        // to 29.
        if (c < 0)
            c = s.x1, d = s.x2;
        for (int y = a; y <= b; y++)
            for (int x = c; x <= d; x++)
                answer.moved_clicks[{x, y}] = link;
        at++;
    }
    return answer;
}

// The three counts concern only pages that join in the engine, and stay 0 for the others. A pixel
// that gives its own slice's link, with no note about it, is in none of them.
struct case_result {
    std::string name;
    check_answer check;
    engine_page page;
    int clicks_astray = 0;   // the link found is neither the slice's own nor the note's
    int clicks_noted = 0;    // a note says the click goes elsewhere, and it does
    int notes_unfounded = 0; // a note says so, but the click stays on its slice
};

class header_against_engine : public ::testing::TestWithParam<engine_kind>
{
  protected:
    void SetUp() override
    {
        // FAIL and GTEST_SKIP return only from the function they stand in, so control comes back
        // here after either. Code added below this call has to check for both first.
        need_installed_engine(GetParam());
    }
};

TEST_P(header_against_engine, joins_up_only_where_the_engine_joins)
{
    if (IsSkipped() || HasFailure())
        return;
    engine_kind kind = GetParam();
    std::string root = make_temp_dir();
    page_server server;
    server.root = root;
    ASSERT_TRUE(start_server(server));
    engine_driver driver;
    std::string log;
    // FAIL leaves the test at once, so the server is stopped before it. Destroying a std::thread
    // that has not been joined ends the whole program.
    if (!start_engine(kind, driver, log)) {
        stop_server(server);
        FAIL() << engine_name(kind) << " did not start: " << log;
    }
    std::vector<header_case> corpus = make_corpus();
    std::vector<case_result> results;
    std::string source = root + "/source.jpg";
    write_jpeg(source, make_block_picture(picture_width, picture_height, 4), 90);
    for (std::size_t n = 0; n < corpus.size(); n++) {
        const header_case &c = corpus[n];
        SCOPED_TRACE(c.name);
        // The folder's name is also the path in the address: file and URL both hang from root, so
        // case 3 is served as /case3/index.html.
        std::string folder = root + "/case" + std::to_string(n);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        mkdir((folder + "/css").c_str(), 0755);
        write_file(folder + "/source.jpg", read_file(source));
        write_file(folder + "/page.slices", slice_text);
        write_file(folder + "/header.html", c.header);
        bool footer = !c.footer.empty();
        if (footer)
            write_file(folder + "/footer.html", c.footer);
        // Walks the pairs of name and text. k + 1 is what must be inside the list, so an empty
        // list writes nothing.
        for (std::size_t k = 0; k + 1 < c.files.size(); k += 2)
            write_file(folder + "/" + c.files[k], c.files[k + 1]);
        write_file(folder + "/spacer.gif",
                   read_file(std::string(MOSARO_EXAMPLES_DIR) + "/spacer.gif"));
        // The measuring script finds the table by an image named pg1.jpg, so the prefix given with
        // -p and that name belong together.
        std::vector<std::string> arguments = {
            "-i", "source.jpg", "-p", "pg", "-c", "page.slices", "-q", "90", "-h", "header.html"};
        if (footer)
            arguments.insert(arguments.end(), {"-f", "footer.html"});
        run_result made = run_mosaro(folder, arguments, folder + "/index.html");
        ASSERT_EQ(made.status, 0) << made.err;

        case_result result;
        result.name = c.name;
        result.check = run_check(folder, true, footer);
        std::string measures;
        picture shot;
        bool timed_out = false;
        std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/case" +
                              std::to_string(n) + "/index.html";
        // A blank screenshot under load is tried again, as the join check does.
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; attempt++)
            shown = render_page(driver, address, 400, 300, script_for_picture(), measures, shot,
                                timed_out, log);
        if (!shown) {
            ADD_FAILURE() << engine_name(kind) << " did not show the page: " << log;
            // Nothing is added to results, so a page that was not shown appears as a failure but
            // not in the printed table or the matrix.
            continue;
        }
        result.page = judge_page(measures);
        if (result.page.joins) {
            for (int y = 0; y < picture_height; y++)
                for (int x = 0; x < picture_width; x++) {
                    // Set for every pixel, since the slices cover the whole picture. A slice added
                    // or moved must keep it so, because own is used below without a test for null.
                    const slice_rect *own = nullptr;
                    for (const slice_rect &s : slices)
                        if (x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2)
                            own = &s;
                    const std::string &found =
                        result.page.hit_links[std::size_t(y * picture_width + x)];
                    // Gecko keeps every click on the image under it.
                    auto moved = kind == engine_kind::firefox
                                     ? result.check.moved_clicks.end()
                                     : result.check.moved_clicks.find({x, y});
                    // A noted pixel has three outcomes: it goes where the note says, it stays on
                    // its slice, or it goes to a third link, which counts as astray. In Firefox no
                    // note is looked up, so there any link but the slice's own is astray.
                    if (moved != result.check.moved_clicks.end() && found == moved->second)
                        result.clicks_noted++;
                    else if (moved != result.check.moved_clicks.end() && found == own->link)
                        result.notes_unfounded++;
                    else if (found != own->link)
                        result.clicks_astray++;
                }
        }
        // HTML 4.01 with an empty system identifier: the one case where
        // Firefox differs, and the report says so.
        bool firefox_differs =
            kind == engine_kind::firefox &&
            result.check.out.find("(Firefox: limited-quirks mode)") != std::string::npos;
        if (!firefox_differs) {
            EXPECT_EQ(result.page.mode, result.check.mode) << "the mode mosaro-check names\n"
                                                           << result.check.out;
        }
        // Only this direction fails the test. When mosaro-check says that a page does not join and
        // the engine joins it all the same, the case merely shows in the matrix as too strict.
        if (result.check.joins) {
            EXPECT_TRUE(result.page.joins) << "mosaro-check says joins up, but in "
                                           << engine_name(kind) << ": " << result.page.why << "\n"
                                           << result.check.out;
            if (!result.check.clicks_untold) {
                EXPECT_EQ(result.clicks_astray, 0) << "clicks that land on a link no note names\n"
                                                   << result.check.out;
            }
        }
        // A map of the clicks for reading by eye: one line per row, with the first letter of each
        // link, so a.html shows as "a", and a dot where there is none.
        if (std::getenv("MOSARO_SHOW_CLICKS") && result.page.joins) {
            for (int y = 0; y < picture_height; y++) {
                std::string row;
                for (int x = 0; x < picture_width; x++) {
                    const std::string &l =
                        result.page.hit_links[std::size_t(y * picture_width + x)];
                    row += l.empty() ? '.' : l[0];
                }
                std::printf("    %2d %s\n", y, row.c_str());
            }
        }
        results.push_back(result);
    }
    stop_engine(driver);
    stop_server(server);

    // The confusion matrix per mode, the false "does not join up" and the clicks.
    std::map<std::string, std::array<int, 4>>
        matrix; // joins/joins, joins/tears, tears/joins, tears/tears
    std::printf("%s (%s %s)\n", engine_name(kind), driver.browser_name.c_str(),
                driver.browser_version.c_str());
    for (const case_result &r : results) {
        // Two answers make one index: 0 both join, 1 only mosaro-check says so, 2 only the engine
        // joins, 3 neither. Cell 1 is the one the test forbids.
        int cell = (r.check.joins ? 0 : 2) + (r.page.joins ? 0 : 1);
        // A mode met for the first time gets four zeros from the map. The key is the engine's
        // mode, not the one mosaro-check names; a page without numbers goes under an empty name.
        matrix[r.page.mode][static_cast<std::size_t>(cell)]++;
        std::printf("  %-55s engine %-14s %-6s check %-14s %-17s clicks: %d noted, %d unfounded, "
                    "%d astray%s%s\n",
                    r.name.c_str(), r.page.mode.c_str(), r.page.joins ? "joins" : "tears",
                    r.check.mode.c_str(), r.check.joins ? "joins up" : "does not join up",
                    r.clicks_noted, r.notes_unfounded, r.clicks_astray, r.page.joins ? "" : ": ",
                    r.page.joins ? "" : r.page.why.c_str());
    }
    for (const auto &[mode, m] : matrix)
        std::printf("  %s mode: check joins & engine joins %d, check joins & engine tears %d, "
                    "check tears & engine joins %d, check tears & engine tears %d\n",
                    mode.c_str(), m[0], m[1], m[2], m[3]);
}

INSTANTIATE_TEST_SUITE_P(browser, header_against_engine, ::testing::ValuesIn(every_engine),
                         [](const ::testing::TestParamInfo<engine_kind> &info) {
                             // The name becomes part of the test's name, where gtest accepts only
                             // letters, digits and underscores and wants no two alike. A new
                             // engine's name must keep to that.
                             return std::string(engine_name(info.param));
                         });

} // namespace
