// SPDX-License-Identifier: Apache-2.0
// Writes the sample documents that the IPP conformance files of ipptool name (Debian ships
// none): small JPEG pictures through libjpeg, and one-page PDF and PostScript files in A4 and
// US Letter. make_documents <folder>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes two JPEG pictures, two PDF files and two PostScript files into the folder given on the
// command line. The PDF and PostScript texts are built whole in memory and then written in one go,
// while the JPEG rows are made and compressed one at a time. The writers report success as a bool,
// and main stops at the first failure. The exit code is 0 on success, 1 when a document could not
// be written and 2 for wrong usage.
bool WriteJpeg(const std::string& path, bool color) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handlers must be in place before the compressor is created, since creation can
  // already report an error. The standard handler ends the process on a fatal error, so a false
  // return here comes only from opening or closing the file.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = 256;
  info.image_height = 256;
  info.input_components = color ? 3 : 1;
  info.in_color_space = color ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so that must be set first; they also set a quality, so
  // the wanted one follows.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(256 * static_cast<size_t>(info.input_components));
  for (unsigned y = 0; y < 256; ++y) {
    for (unsigned x = 0; x < 256; ++x) {
      if (color) {
        row[x * 3] = static_cast<JSAMPLE>(x);
        row[x * 3 + 1] = static_cast<JSAMPLE>(y);
        row[x * 3 + 2] = static_cast<JSAMPLE>(255 - x);
      } else {
        // The sum is at most 510, so half of it just fits a sample: 255 in the last corner.
        row[x] = static_cast<JSAMPLE>((x + y) / 2);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Finishing writes out what the compressor still holds, so it must come before fclose.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(out) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Closing comes first in the condition so that a short write still closes the file.
  return std::fclose(out) == 0 && written;
}

// A one-page PDF of the given size in points, with a valid cross-reference table.
std::string Pdf(int width, int height) {
  const std::string content = "BT /F1 24 Tf 72 72 Td (Halvex test page) Tj ET";
  // An object's number is its place in this list plus one, and references such as "4 0 R" rely on
  // it, so the order must not change.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
          std::to_string(height) + "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is where "N 0 obj" begins. The first is 9, the
    // length of the "%PDF-1.4" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has six entries: the five objects and the free entry 0 that must lead it.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[32];
    // Every entry must be exactly 20 bytes, which is why a space stands before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The size goes only into the BoundingBox comment; the drawing is the same for both and starts one
// inch from the left and bottom edges.
std::string PostScript(int width, int height) {
  return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " +
         std::to_string(height) +
         "\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont\n"
         "72 72 moveto (Halvex test page) show\nshowpage\n%%EOF\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The sizes are in points of 1/72 inch: Letter is 8.5 * 72 = 612 by 11 * 72 = 792. The folder
  // must exist, as fopen does not create it.
  const bool ok = WriteJpeg(dir + "/color.jpg", true) && WriteJpeg(dir + "/gray.jpg", false) &&
                  WriteText(dir + "/document-a4.pdf", Pdf(595, 842)) &&
                  WriteText(dir + "/document-letter.pdf", Pdf(612, 792)) &&
                  WriteText(dir + "/document-a4.ps", PostScript(595, 842)) &&
                  WriteText(dir + "/document-letter.ps", PostScript(612, 792));
  if (!ok) std::fprintf(stderr, "%s: cannot write the documents in %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
