// SPDX-License-Identifier: MIT
// The document mode of the page that mosaro writes, decided as the HTML
// parser's "initial" insertion mode decides it: comments and white space
// before the doctype are passed over, anything else before it means quirks
// mode, and the doctype's name, public and system identifiers choose between
// quirks, limited-quirks and no-quirks mode.
//
// The page begins with mosaro's banner comment, so the header's first byte is
// never the document's first: a byte-order mark in the header is text there.
#ifndef MOSARO_CHECK_DOCUMENT_MODE_H
#define MOSARO_CHECK_DOCUMENT_MODE_H

#include <string>

enum document_mode { quirks_mode, limited_quirks_mode, no_quirks_mode };

struct mode_finding {
    document_mode mode;
    int line;           // of the header: the doctype or what stands before it; 0 none
    std::string reason; // "<!DOCTYPE html>", "no doctype", "text before the doctype: ..."
};

// Reads the header's bytes (empty when there is none) as they stand between
// the banner comment and the table.
mode_finding read_document_mode(const std::string &header);

// "quirks mode", "limited-quirks mode", "no-quirks mode".
const char *mode_name(document_mode mode);

#endif
