// SPDX-License-Identifier: Apache-2.0
#pragma once
// The raster road of the server: pictures (PNG, JPEG) and rendered pages (PWG raster, Apple
// raster) that PAPPL hands over as lines become a print file with make-prn's grid, separation and
// dithering (prn/prn_line_writer.h), spooled beside the job, and that file prints through the
// same Print step as a .prn job.
//
// PAPPL's lines come at the resolution it picks (720 x 720 or 720 x 1440 dpi) and are rendered
// into the file's 720 x 1440 grid; the file is as wide as the page. The lines carry no alpha:
// PAPPL flattens a picture's transparent parts and the page around the picture onto white, so
// pure white is bare surface (no ink at all) and every other colour gets the white underlay and
// varnish of make-prn's opaque parts.
//
// A cylinder takes one picture: a job prints its first page; the lines of further pages (more
// pages, copies) are read and dropped, and the job's message says so.

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "prn/prn_line_writer.h"

namespace halvex::server {

// The print mode of a picture job: one of make-prn's modes, as a lowercase keyword.
inline constexpr const char* kImageModeAttr = "halvex-image-mode";
// White underlay under the colour where the picture is opaque.
inline constexpr std::string_view kDefaultImageMode = "wwkcmy";

// The lines of one raster page and the print file they make, or why the page cannot be printed.
struct PageLines {
  LineSource Source;
  MakePrnOptions Options;
  std::optional<std::string> Error;
};
PageLines LinesOfPage(const cups_page_header2_t& header, uint8_t imageMode);

// The job's image mode from its attribute (`value`, none for the default); none for a value that
// names no mode.
std::optional<uint8_t> PictureImageMode(const char* value);

// Declares the raster side of the driver (resolutions, colour modes, raster types, the print
// mode attribute with its default) and sets the five raster callbacks. `attrs` receives the
// attribute's -supported and -default values.
void DeclarePictureRaster(pappl_pr_driver_data_t* data, ipp_t* attrs);

// Prints a finished print file of `job` through the Print step, as a .prn job prints. Gives what
// a print callback gives PAPPL: false with the job's message set when the job did not print.
// Defined beside the print-file callback.
bool PrintSpooledFile(pappl_job_t* job, pappl_pr_options_t* options, const char* file);

// The first act of every raster job: the printer's gate knows the job handed over has started.
// Defined beside the print-file callback.
void NoteJobStart(pappl_job_t* job);
// The last act of every raster job, printed or not: the printer's gate lets the next job go.
// Defined beside the print-file callback.
void HandOverAfterJob(pappl_job_t* job);

}  // namespace halvex::server
