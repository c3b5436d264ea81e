// SPDX-License-Identifier: Apache-2.0
#include "server/picture_raster.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "jobfile/job_header.h"

namespace halvex::server {

namespace {

constexpr double kMmPerInch = 25.4;

// One picture job between PAPPL's start and end of job callbacks.
struct PictureJob {
  uint8_t ImageMode = 0;
  std::unique_ptr<PrnLineWriter> Writer;  // the page being received; none for dropped pages
  std::filesystem::path Spool;
  unsigned PagesStarted = 0;
  unsigned PagesDropped = 0;
};

PictureJob* JobOf(pappl_job_t* job) {
  return static_cast<PictureJob*>(papplJobGetData(job));
}

void RemoveSpool(PictureJob& picture) {
  picture.Writer.reset();  // an unfinished file goes with its writer
  if (!picture.Spool.empty()) {
    std::error_code ignored;
    std::filesystem::remove(picture.Spool, ignored);
    picture.Spool.clear();
  }
}

bool Refuse(pappl_job_t* job, const std::string& message) {
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
  return false;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  NoteJobStart(job);
  const char* value = cupsGetOption(kImageModeAttr, options->num_vendor, options->vendor);
  const std::optional<uint8_t> mode = PictureImageMode(value);
  if (!mode) {
    HandOverAfterJob(job);  // PAPPL ends a job that does not start without its end callback
    return Refuse(job, std::string("The print mode ") + value +
                           " is none of kcmy, wwww, ww, vv, kcmywwww, wwwwkcmy, kcmyww, wwkcmy, "
                           "kcmyvv, vvkcmy, wwvv, vvww.");
  }
  auto picture = std::make_unique<PictureJob>();
  picture->ImageMode = *mode;
  papplJobSetData(job, picture.release());
  return true;
}

// PAPPL numbers every copy of a picture page 1: pages are counted here.
bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  PictureJob* picture = JobOf(job);
  if (picture == nullptr) return false;
  if (++picture->PagesStarted > 1) {
    ++picture->PagesDropped;
    return true;
  }
  const PageLines lines = LinesOfPage(options->header, picture->ImageMode);
  if (lines.Error) return Refuse(job, *lines.Error);

  char name[256];
  const int fd = papplJobOpenFile(job, name, sizeof name, nullptr, "prn", "w");
  if (fd < 0) return Refuse(job, "The print file of the picture cannot be spooled.");
  close(fd);
  picture->Spool = name;
  picture->Writer = std::make_unique<PrnLineWriter>(lines.Source, lines.Options);
  if (auto error = picture->Writer->Open(picture->Spool)) {
    RemoveSpool(*picture);
    return Refuse(job, "The picture cannot be printed: " + *error + ".");
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO,
              "Picture lines %ux%u at %ux%udpi make a print file of %u rows of %u bytes, mode %s.",
              lines.Source.Width, lines.Source.Height, lines.Source.XDpi, lines.Source.YDpi,
              picture->Writer->Grid().RowCount(), picture->Writer->Grid().RowBytes(),
              std::string(ImageModeName(picture->ImageMode)).c_str());
  return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned,
               const unsigned char* line) {
  PictureJob* picture = JobOf(job);
  if (picture == nullptr) return false;
  if (!picture->Writer) return true;  // a dropped page
  const size_t bytes = options->header.cupsBytesPerLine;
  if (auto error = picture->Writer->WriteLine({line, bytes})) {
    RemoveSpool(*picture);
    return Refuse(job, "The picture cannot be printed: " + *error + ".");
  }
  return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  PictureJob* picture = JobOf(job);
  if (picture == nullptr) return false;
  if (picture->PagesStarted > 1) return true;
  if (papplJobIsCanceled(job)) {
    RemoveSpool(*picture);
    return true;
  }
  if (!picture->Writer) return false;
  if (auto error = picture->Writer->Finish()) {
    RemoveSpool(*picture);
    return Refuse(job, "The picture cannot be printed: " + *error + ".");
  }
  picture->Writer.reset();
  // PAPPL counts the impression itself.
  const bool printed = PrintSpooledFile(job, options, picture->Spool.c_str());
  RemoveSpool(*picture);
  return printed;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<PictureJob> picture(JobOf(job));
  papplJobSetData(job, nullptr);
  HandOverAfterJob(job);
  if (!picture) return true;
  RemoveSpool(*picture);
  if (picture->PagesDropped > 0 && !papplJobIsCanceled(job)) {
    papplJobSetMessage(job,
                       "Printed the first page only: a cylinder takes one picture per job "
                       "(%u more pages or copies were not printed).",
                       picture->PagesDropped);
  }
  return true;
}

}  // namespace

std::optional<uint8_t> PictureImageMode(const char* value) {
  return ImageModeFromName(value != nullptr && *value != '\0' ? value : kDefaultImageMode);
}

PageLines LinesOfPage(const cups_page_header2_t& header, uint8_t imageMode) {
  PageLines lines;
  lines.Source.Width = header.cupsWidth;
  lines.Source.Height = header.cupsHeight;
  lines.Source.XDpi = header.HWResolution[0];
  lines.Source.YDpi = header.HWResolution[1];
  lines.Source.WhiteIsBlank = true;
  if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.HWResolution[0] == 0 ||
      header.HWResolution[1] == 0) {
    lines.Error = "The page has no size or no resolution.";
    return lines;
  }
  const bool chunky8 = header.cupsBitsPerColor == 8 && header.cupsColorOrder == CUPS_ORDER_CHUNKED;
  switch (header.cupsColorSpace) {
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_ADOBERGB:
      lines.Source.Format = LineFormat::Rgb8;
      break;
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_W:
      lines.Source.Format = LineFormat::Gray8;
      break;
    case CUPS_CSPACE_K:
      lines.Source.Format = LineFormat::Black8;
      break;
    default:
      lines.Error = "The page's colours (colour space " + std::to_string(header.cupsColorSpace) +
                    ") are none of sRGB, RGB, gray or black.";
      return lines;
  }
  const size_t bytes = size_t{header.cupsWidth} * LineFormatBytes(lines.Source.Format);
  if (!chunky8 || header.cupsBytesPerLine != bytes ||
      header.cupsBitsPerPixel != 8 * LineFormatBytes(lines.Source.Format)) {
    lines.Error = "The page's lines (" + std::to_string(header.cupsBitsPerPixel) +
                  " bits a pixel) are not 8 bits a colour.";
    return lines;
  }
  lines.Options.ImageMode = imageMode;
  lines.Options.WidthMm = header.cupsWidth * kMmPerInch / header.HWResolution[0];
  lines.Options.Bidirectional = false;
  // The file checks judge the width; say it in the page's terms before they do.
  const PrnGrid grid(lines.Source.Width, lines.Source.Height, lines.Options,
                     static_cast<double>(lines.Source.YDpi) / lines.Source.XDpi);
  if (!grid.Valid()) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f", lines.Options.WidthMm);
    lines.Error = std::string("The page is ") + width + " mm wide; the printer takes " +
                  std::to_string(kMinPaperWidthMm) + " to " + std::to_string(kMaxPaperWidthMm) +
                  " mm (" + *grid.Error() + ").";
  }
  return lines;
}

void DeclarePictureRaster(pappl_pr_driver_data_t* data, ipp_t* attrs) {
  data->rstartjob_cb = StartJob;
  data->rstartpage_cb = StartPage;
  data->rwriteline_cb = WriteLine;
  data->rendpage_cb = EndPage;
  data->rendjob_cb = EndJob;

  // Lines come as sRGB or gray; both are separated into the inks. No auto-monochrome: CUPS makes
  // it the default of a driverless queue, which would print every picture in gray.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->color_supported =
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_COLOR;
  if (data->ppm_color <= 0) data->ppm_color = 1;  // PAPPL says colour only with a colour speed

  // The file's grid is 720 x 1440 dpi and lines at either resolution are rendered into it. PAPPL
  // picks the resolution by print-quality, not by printer-resolution-default: draft the first,
  // normal and high the second. The square one is the default, so a picture printed with the
  // default quality makes the same file as make-prn of the same picture at the page's width;
  // clients that render for the grid itself ask for 720 x 1440.
  data->num_resolution = 2;
  data->x_resolution[0] = 720;
  data->y_resolution[0] = 1440;
  data->x_resolution[1] = 720;
  data->y_resolution[1] = 720;
  data->x_default = 720;
  data->y_default = 720;

  if (data->num_vendor < PAPPL_MAX_VENDOR) data->vendor[data->num_vendor++] = kImageModeAttr;
  const char* modes[12];
  static_assert(sizeof modes / sizeof modes[0] == 12);
  std::string names[12];
  for (int mode = 1; mode <= 12; ++mode) {
    names[mode - 1] = std::string(ImageModeName(static_cast<uint8_t>(mode)));
    for (char& c : names[mode - 1])
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    modes[mode - 1] = names[mode - 1].c_str();
  }
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "halvex-image-mode-supported", 12, nullptr,
                modes);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "halvex-image-mode-default", nullptr,
               std::string(kDefaultImageMode).c_str());

  // Values PAPPL does not give itself, each true of this printer: one-sided pages (no back side
  // to turn), no colour management to choose (the separation is fixed), and no Get-Printer-
  // Attributes preferences.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "pwg-raster-document-sheet-back", nullptr, "normal");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-supported", nullptr, "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-default", nullptr, "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
}

}  // namespace halvex::server
