// Terrain node lines as page files and elevdump files hold them: any text is
// read without reading past a line, a node never grows beyond a page, a line
// read back from its own text gives the same node, and the terrainer takes a
// page file whole or not at all. Every file lives in a temporary folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/string_list.h"
#include "world/terrain_pages.h"
#include "world/terrainer.h"

namespace {

namespace fs = std::filesystem;

bool SameNode(const qv::TqvPageNode& a, const qv::TqvPageNode& b) {
  return a.Size == b.Size && a.NodeX == b.NodeX && a.NodeZ == b.NodeZ && a.Heights == b.Heights &&
         a.Textures == b.Textures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::TStringList lines;
  lines.SetText(text);

  qv::TqvTerrainPage page;
  for (int i = 0; i < lines.Count(); ++i) {
    qv::TqvPageNode node;
    if (!node.ParseLine(lines[i])) continue;
    if (node.Size < 2 || node.Size > 128 || node.Heights.size() != static_cast<std::size_t>(node.Size * node.Size))
      std::abort();
    // Counts of 1 or n x n are what the writer makes; those lines come back the same.
    const int all = node.Size * node.Size;
    if ((node.TextureCount == 1 || node.TextureCount == all) && (node.HeightCount == 1 || node.HeightCount == all)) {
      qv::TqvPageNode again;
      if (!again.ParseLine("0 0 " + qv::NodeLineText(node)) || !SameNode(node, again)) std::abort();
    }
    page.SetPageX(node.PageX);
    page.SetPageZ(node.PageZ);
    if (!page.ApplyNodeLine(lines[i])) std::abort();
  }
  // The page written as lines and read back is the same page.
  qv::TStringList written;
  page.WriteNodeLines(written);
  qv::TqvTerrainPage copy;
  copy.SetPageX(page.PageX);
  copy.SetPageZ(page.PageZ);
  if (copy.ApplyNodeLines(written) != written.Count() || copy.Heights != page.Heights || copy.Textures != page.Textures)
    std::abort();

  // The same text as the page file of page 0, 0 under time stamp 7.
  std::string folder = (fs::temp_directory_path() / "qvfuzz_terrain_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  qv::AtomicWriteFile(folder + "/" + qv::FormatPageKey(0, 0), text);
  {
    qv::TqvTerrainer terrainer;
    terrainer.SetTerrainTimestamp(7);
    if (terrainer.FetchPage(1, 0, folder, "World", "Universe", 0) != 1) std::abort();
    terrainer.CancelJob();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
