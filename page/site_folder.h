// SPDX-License-Identifier: MIT
// The site folder, written as a whole. Every file goes into a new folder
// beside it (inside a hidden work folder, ".SITE.mosaro-page-XXXXXX"), all
// of it is flushed to the disk, and the new folder takes the old one's place in
// one rename only when all of it is there. Until that rename the old folder
// is as it was; after it, the new one is complete.
//
// A small helper process holds the work folder from its making: when the
// run ends, in any way (a fatal error, a full disk, SIGKILL), it removes the
// work folder with whatever is left in it, so no half-written folder stays.
//
// A folder is replaced only when mosaro-page wrote it: it holds a manifest,
// ".mosaro-page", that names every file in it. A missing or empty folder is
// fine; anything else is refused.
#ifndef MOSARO_PAGE_SITE_FOLDER_H
#define MOSARO_PAGE_SITE_FOLDER_H

#include <string>

extern const char manifest_file_name[];

// Checks that folder may be written: missing, empty, or written by
// mosaro-page and holding only what its manifest names. Ends the run with
// exit_check_unusable, saying why, otherwise. Before that, cleans up the
// work folders of earlier runs that ended with their helper (each run
// locks its work folder until its helper is done): an old folder left aside
// goes back in place, and the rest is removed.
void check_site_folder(const char *folder);

// Makes the new folder beside folder and starts the helper that removes it
// if the run ends before finish_site_folder. Ends the run with
// exit_check_unusable when the folder cannot be made.
void start_site_folder(const char *folder);

// Where a file of the new folder is written: its path.
std::string site_file_path(const std::string &name);

// Writes bytes as the file name of the new folder, or ends the run with
// exit_check_unusable.
void write_site_file(const std::string &name, const std::string &bytes);

// Records a file that another writer put into the new folder (the slices)
// for the manifest.
void keep_site_file(const std::string &name);

// Writes the manifest, flushes the new folder and all its files to the disk
// (syncfs, once), and puts it in place of the old one, whose files are then
// removed. Ends the run with exit_check_unusable, the old folder in place,
// when any of it fails.
void finish_site_folder();

#endif
