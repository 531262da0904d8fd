// FITS files (Flexible Image Transport System).
//
// A FITS file is a run of header-and-data units, each a multiple of 2880 bytes. A header is a
// sequence of 80-character cards ("KEYWORD = value / comment") closed by the "END" card and padded
// to 2880 bytes; the first one starts with SIMPLE = T, then BITPIX and NAXIS. The data that
// follow hold |BITPIX| / 8 * GCOUNT * (PCOUNT + NAXIS1 * ... * NAXISn) bytes, padded to 2880.
// Extensions start with "XTENSION=". The data check reads the cards of every header and skips the
// data, so the candidate ends with the last unit.
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {
void register_fits(format_stats_t *stats);
}

const format_descriptor_t format_fits = {
    .extension = "fits", .description = "Flexible Image Transport System", .register_checks = register_fits};

namespace {

constexpr uint64_t record_size = 2880;
constexpr unsigned card_size = 80;
constexpr uint64_t max_axis = 1ULL << 40;

// Walk phases (low byte of state.phase; the axes seen so far are in the bits above).
enum fits_phase : uint32_t { FITS_CARDS = 0, FITS_NEXT_UNIT = 1 };

uint64_t round_up_record(uint64_t n) { return (n + record_size - 1) / record_size * record_size; }

bool keyword_is(const uint8_t *card, const char *keyword) {
  const size_t n = std::strlen(keyword);
  if (std::memcmp(card, keyword, n) != 0)
    return false;
  for (size_t i = n; i < 8; i++)
    if (card[i] != ' ')
      return false;
  return true;
}

// The integer value of a card ("= " at 8, the number right-justified up to column 30); false when
// the card holds none.
bool integer_value(const uint8_t *card, int64_t *value) {
  if (card[8] != '=' || card[9] != ' ')
    return false;
  unsigned i = 10;
  while (i < card_size && card[i] == ' ')
    i++;
  bool negative = false;
  if (i < card_size && (card[i] == '-' || card[i] == '+'))
    negative = card[i++] == '-';
  if (i >= card_size || card[i] < '0' || card[i] > '9')
    return false;
  int64_t v = 0;
  for (; i < card_size && card[i] >= '0' && card[i] <= '9'; i++) {
    if (v > (INT64_MAX - 9) / 10)
      return false;
    v = v * 10 + (card[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

// Starts the accumulation of a header's sizes.
void begin_unit(handler_state_t &s) {
  s.phase = FITS_CARDS;
  s.flags = 0;      // BITPIX, as read
  s.value[0] = 1;   // product of the axes
  s.value[1] = 0;   // PCOUNT
  s.mark = 1;       // GCOUNT
}

// Reads one header card; returns DATA_ERROR for a card that breaks the header.
int read_card(const uint8_t *card, handler_state_t &s) {
  int64_t v = 0;
  if (keyword_is(card, "END")) {
    const int64_t bitpix = (int32_t)s.flags;
    const uint64_t bytes = (uint64_t)(bitpix < 0 ? -bitpix : bitpix) / 8;
    const uint64_t axes = (s.phase >> 8) == 0 ? 0 : s.value[0];
    const uint64_t data = bytes * s.mark * (s.value[1] + axes);
    s.cursor = round_up_record(s.cursor + card_size) + round_up_record(data);
    s.phase = FITS_NEXT_UNIT;
    return DATA_CONTINUE;
  }
  if (keyword_is(card, "BITPIX")) {
    if (!integer_value(card, &v) || (v != 8 && v != 16 && v != 32 && v != 64 && v != -32 && v != -64))
      return DATA_ERROR;
    s.flags = (uint32_t)(int32_t)v;
  } else if (keyword_is(card, "NAXIS")) {
    if (!integer_value(card, &v) || v < 0 || v > 999)
      return DATA_ERROR;
    s.phase = FITS_CARDS | (uint32_t)v << 8;
  } else if (std::memcmp(card, "NAXIS", 5) == 0 && card[5] >= '1' && card[5] <= '9') {
    if (!integer_value(card, &v) || v < 0 || (uint64_t)v > max_axis)
      return DATA_ERROR;
    s.value[0] = s.value[0] * (uint64_t)v;
    if (s.value[0] > max_axis)
      return DATA_ERROR;
  } else if (keyword_is(card, "PCOUNT")) {
    if (!integer_value(card, &v) || v < 0 || (uint64_t)v > max_axis)
      return DATA_ERROR;
    s.value[1] = (uint64_t)v;
  } else if (keyword_is(card, "GCOUNT")) {
    if (!integer_value(card, &v) || v < 0 || (uint64_t)v > max_axis)
      return DATA_ERROR;
    s.mark = (uint64_t)v;
  } else {
    // Any card is printable ASCII.
    for (unsigned i = 0; i < card_size; i++)
      if (card[i] < 0x20 || card[i] > 0x7E)
        return DATA_ERROR;
  }
  s.cursor += card_size;
  return DATA_CONTINUE;
}

// state.cursor: the next card, or the next unit's start.
int data_check_fits(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &s = record->state;
  while (s.cursor + card_size <= end) {
    if (s.cursor + half < record->size)
      return DATA_ERROR;
    const uint8_t *card = buffer + (half + s.cursor - record->size);
    if ((s.phase & 0xFF) == FITS_NEXT_UNIT) {
      // Every unit read so far makes the file this long.
      record->expected_size = s.cursor;
      if (std::memcmp(card, "XTENSION= ", 10) != 0)
        return DATA_STOP;
      begin_unit(s);
    }
    if (read_card(card, s) == DATA_ERROR)
      return record->expected_size != 0 ? DATA_STOP : DATA_ERROR;
  }
  return DATA_CONTINUE;
}

int header_check_fits(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 3 * card_size)
    return 0;
  // SIMPLE = T in column 30, then BITPIX and NAXIS in this order.
  for (unsigned i = 10; i < 29; i++)
    if (buffer[i] != ' ')
      return 0;
  if (buffer[29] != 'T' || !keyword_is(buffer + card_size, "BITPIX") || !keyword_is(buffer + 2 * card_size, "NAXIS"))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_fits.extension;
  if (blocksize >= card_size) {
    begin_unit(new_record->state);
    new_record->state.cursor = 0;
    new_record->data_check = data_check_fits;
  }
  return 1;
}

const uint8_t simple[9] = {'S', 'I', 'M', 'P', 'L', 'E', ' ', ' ', '='};

void register_fits(format_stats_t *stats) { add_header_check(0, simple, sizeof(simple), header_check_fits, stats); }

} // namespace
