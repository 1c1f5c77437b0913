#include "vistrel/frames/top_rows_splice.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/jpeg_restarts.h"

namespace vistrel {

base::Result<TopRowsSplice> spliceTopRows(std::string_view jpeg, int rows, bool fastDct,
                                          const std::function<PixelRect(RgbaImage&)>& edit) {
  auto frame = base::splitAtRestarts(jpeg);
  if (!frame || !frame->restartsEveryRow()) return TopRowsSplice{};
  // One row of MCUs more than the edit reads: decoding smooths each row's colour with the row
  // below, so the rows read come out as they do from the whole file.
  const int bandRows =
      std::clamp((rows + frame->mcuHeight - 1) / frame->mcuHeight + 1, 1, frame->mcuRows());
  const int bandHeight = std::min(frame->height, bandRows * frame->mcuHeight);
  const std::span<const std::string_view> all(frame->segments);
  const std::string band =
      base::joinAtRestarts(frame->head, frame->heightAt, bandHeight, all.first(bandRows));

  auto edited = editTopRows(band, rows, fastDct, edit);
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return TopRowsSplice{true, std::nullopt};
  auto out = base::splitAtRestarts(**edited);
  // Rows coded with other tables than the file's would not decode beside its own.
  if (!out || std::ssize(out->segments) != bandRows ||
      base::jpegTables(out->head) != base::jpegTables(frame->head))
    return TopRowsSplice{};
  std::vector<std::string_view> joined(out->segments.begin(), out->segments.end());
  joined.insert(joined.end(), all.begin() + bandRows, all.end());
  return TopRowsSplice{true,
                       base::joinAtRestarts(frame->head, frame->heightAt, frame->height, joined)};
}

}  // namespace vistrel
