// beacon-record: the files of a draw's page (page/), built into the program
// by cmake/EmbedFiles.cmake.
#ifndef BEACON_RECORD_PAGE_FILES_HPP
#define BEACON_RECORD_PAGE_FILES_HPP

#include <string_view>

namespace beacon_record {

extern const std::string_view kPageTemplate;  // page.html, with {{name}} to fill
extern const std::string_view kPageStyle;     // page.css
extern const std::string_view kPageScript;    // check.js

}  // namespace beacon_record

#endif  // BEACON_RECORD_PAGE_FILES_HPP
