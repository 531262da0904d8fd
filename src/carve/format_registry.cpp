// The per-run counters and the two-level header index.
#include "carve/format_registry.h"

#include <cstring>

#include "carve/carve_session.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

// The session whose formats register their checks: set by build_format_stats only while it calls
// the register hooks, so that the formats keep registering through add_header_check alone.
thread_local carve_session *registration_target = nullptr;
// The session whose index search_header_index walks, for the custom signatures' check.
thread_local const carve_session *search_target = nullptr;

// Sets a thread's target for a scope and puts the previous one back.
template <typename T> class target_scope {
public:
  // saved_ takes the old value before the body overwrites the slot, so nested scopes unwind to the
  // outer target.
  target_scope(T *&slot, T *value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~target_scope() { slot_ = saved_; }
  // A copy would write the saved value back a second time, at the wrong moment.
  target_scope(const target_scope &) = delete;
  target_scope &operator=(const target_scope &) = delete;

private:
  T *&slot_;
  T *saved_;
};

// Equal checks stay in registration order here; build_format_stats drains the list from the tail
// and so reverses them.
void pending_insert(format_index_t *ix, header_check_t *c) {
  // After every entry that compares lower or equal: walk back from the tail.
  header_check_t *pos = ix->pending_tail;
  while (pos != nullptr && compare_header_checks(pos, c) > 0)
    pos = pos->prev;
  c->prev = pos;
  c->next = pos != nullptr ? pos->next : ix->pending_head;
  if (c->next != nullptr)
    c->next->prev = c;
  else
    ix->pending_tail = c;
  if (pos != nullptr)
    pos->next = c;
  else
    ix->pending_head = c;
}

// Equal checks go behind those already present. As the build feeds in the latest registration
// first, the later of two equal checks is tried first.
void bucket_insert(header_check_t **bucket, header_check_t *c) {
  header_check_t *prev = nullptr;
  header_check_t *cur = *bucket;
  while (cur != nullptr && compare_header_checks(cur, c) <= 0) {
    prev = cur;
    cur = cur->next;
  }
  c->prev = prev;
  c->next = cur;
  if (cur != nullptr)
    cur->prev = c;
  if (prev != nullptr)
    prev->next = c;
  else
    *bucket = c;
}

// The table takes the check's own offset, so the first signature byte is the key. Both links are
// cleared because they still hold values from the pending list.
check_table_t *new_table(header_check_t *c) {
  auto *t = static_cast<check_table_t *>(eng_alloc(sizeof(check_table_t)));
  t->offset = c->offset;
  c->prev = c->next = nullptr;
  t->buckets[c->length == 0 ? 0 : c->value[0]] = c;
  return t;
}

// Reuses a table whose offset falls inside the signature, else makes one. With a table at 4, a
// signature at 0 of length 8 joins it under value[4 - 0]; one of length 4 ends before it and gets
// a new table at 0, placed in front. This relies on checks arriving from the highest offset down.
void index_check(format_index_t *ix, header_check_t *c) {
  check_table_t *t = ix->index_head;
  check_table_t *last = nullptr;
  if (c->length > 0) {
    for (; t != nullptr; last = t, t = t->next) {
      if (t->offset >= c->offset && t->offset < c->offset + c->length) {
        bucket_insert(&t->buckets[c->value[t->offset - c->offset]], c);
        return;
      }
      if (t->offset >= c->offset + c->length) {
        check_table_t *n = new_table(c);
        n->next = t;
        n->prev = t->prev;
        if (t->prev != nullptr)
          t->prev->next = n;
        else
          ix->index_head = n;
        t->prev = n;
        return;
      }
    }
  } else {
    // A check without bytes has no byte to share a table by, so it gets its own at the tail, after
    // the tables of real signatures.
    for (; t != nullptr; t = t->next)
      last = t;
  }
  check_table_t *n = new_table(c);
  n->prev = last;
  if (last != nullptr)
    last->next = n;
  else
    ix->index_head = n;
}

bool same_bytes(const uint8_t *a, const uint8_t *b, unsigned n) {
  // Four bytes at a time, then the remainder.
  unsigned i = 0;
  for (; i + 4 <= n; i += 4) {
    // Copied with memcpy since neither address need be aligned for uint32_t. Only equality is
    // tested, so byte order does not matter.
    uint32_t x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (x != y)
      return false;
  }
  for (; i < n; i++)
    if (a[i] != b[i])
      return false;
  return true;
}

} // namespace

void reset_carve_record(carve_record_t *r) {
  // Clearing the first character is enough to make the name an empty string.
  r->name[0] = '\0';
  r->mtime = 0;
  r->stats = nullptr;
  r->out = nullptr;
  r->size = 0;
  r->extension = nullptr;
  r->min_size = 0;
  r->error_offset = 0;
  r->expected_size = 0;
  r->data_check = nullptr;
  r->file_check = FILE_CHECK_NONE;
  r->blocks.head = r->blocks.tail = nullptr;
  r->blocks.start = 0;
  r->blocks.end = 0;
  r->blocks.data = 0;
  r->state = handler_state_t{};
}

void format_enable_reset(format_enable_t *list) {
  for (format_enable_t *e = list; e->format != nullptr; e++)
    e->enabled = (int)e->format->enabled_by_default;
}

void free_file_runs(file_run_list *list) {
  file_run_t *r = list->head;
  while (r != nullptr) {
    file_run_t *next = r->next;
    eng_free(r);
    r = next;
  }
  list->head = list->tail = nullptr;
}

// Checks without bytes sort before all others, then offset decides, then the bytes. As the build
// drains from the tail, the empty ones are indexed last, which index_check needs to keep their
// tables at the end.
int compare_header_checks(const header_check_t *a, const header_check_t *b) {
  if (a->length == 0 || b->length == 0) {
    if (a->length == b->length)
      return a->offset < b->offset ? -1 : (a->offset > b->offset ? 1 : 0);
    return a->length == 0 ? -1 : 1;
  }
  if (a->offset != b->offset)
    return a->offset < b->offset ? -1 : 1;
  // Only the common length is compared: at one offset, "GIF89a" and "GIF" tie over 3 bytes, and
  // the length rule below then puts "GIF89a" first, so the more specific check is tried before the
  // general one.
  const unsigned n = a->length < b->length ? a->length : b->length;
  const int c = std::memcmp(a->value, b->value, n);
  if (c != 0)
    return c < 0 ? -1 : 1;
  // One is a prefix of the other: the longer sorts first.
  if (a->length == b->length)
    return 0;
  return a->length > b->length ? -1 : 1;
}

carve_session *registering_session() { return registration_target; }

const carve_session *searching_session() { return search_target; }

void add_header_check(unsigned offset, const void *value, unsigned length, header_check_fn check,
                      format_stats_t *stats) {
  if (registration_target == nullptr) {
    log_msg(LOG_CRITICAL, "add_header_check outside build_format_stats: signature ignored\n");
    return;
  }
  auto *c = static_cast<header_check_t *>(eng_alloc(sizeof(header_check_t)));
  // Kept as a pointer, so the caller's bytes must outlive the index.
  c->value = static_cast<const uint8_t *>(value);
  c->length = length;
  c->offset = offset;
  c->header_check = check;
  c->stats = stats;
  pending_insert(&registration_target->index, c);
}

// Counts first and fills second, so the array has its final size before a hook hands out pointers
// to its entries. The checks keep those pointers, so the array must stay alive while the index is
// searched.
format_stats_t *build_format_stats(carve_session *session, format_enable_t *list) {
  unsigned enabled = 0;
  for (const format_enable_t *e = list; e->format != nullptr; e++)
    if (e->enabled)
      enabled++;
  auto *stats = static_cast<format_stats_t *>(eng_alloc(sizeof(format_stats_t) * (enabled + 1)));
  format_stats_t *next = stats;
  {
    // Limited to the hooks: once this block ends, add_header_check refuses further calls on this
    // thread unless an outer build is running.
    const target_scope<carve_session> target(registration_target, session);
    for (const format_enable_t *e = list; e->format != nullptr; e++) {
      if (!e->enabled)
        continue;
      // Set before the hook runs, which receives this entry.
      next->format = e->format;
      if (e->format->register_checks != nullptr)
        e->format->register_checks(next);
      next++;
    }
  }
  format_index_t *ix = &session->index;
  unsigned indexed = 0;
  // Takes the highest check in sort order first, the order index_check depends on. Each check is
  // unlinked before it is indexed because its links are reused there.
  while (ix->pending_tail != nullptr) {
    header_check_t *c = ix->pending_tail;
    ix->pending_tail = c->prev;
    if (ix->pending_tail != nullptr)
      ix->pending_tail->next = nullptr;
    else
      ix->pending_head = nullptr;
    index_check(ix, c);
    indexed++;
  }
  log_msg(LOG_INFO, "%u first-level signatures enabled\n", indexed);
  return stats;
}

// A check hangs either in one bucket or in the pending list, so it is freed once. The signature
// bytes and the counters are left to their owners. The heads end null, so a repeated call finds
// nothing to free.
void free_format_index(carve_session *session) {
  format_index_t *ix = &session->index;
  check_table_t *t = ix->index_head;
  while (t != nullptr) {
    for (header_check_t *&head : t->buckets) {
      header_check_t *c = head;
      while (c != nullptr) {
        header_check_t *n = c->next;
        eng_free(c);
        c = n;
      }
      head = nullptr;
    }
    check_table_t *n = t->next;
    eng_free(t);
    t = n;
  }
  ix->index_head = nullptr;
  // Checks still pending (none once a build has finished).
  header_check_t *c = ix->pending_head;
  while (c != nullptr) {
    header_check_t *n = c->next;
    eng_free(c);
    c = n;
  }
  ix->pending_head = ix->pending_tail = nullptr;
}

const check_table_t *format_index_tables(const carve_session *session) { return session->index.index_head; }

namespace {

// The byte at each table's offset picks one bucket, and only the checks in it are compared. A
// check that declines does not end the search; the walk goes on to the next one and then to the
// next table.
format_stats_t *search_tables(const check_table_t *tables, const uint8_t *buffer, unsigned buffer_size,
                              unsigned safe_header_only, const carve_record_t *current, carve_record_t *new_record) {
  for (const check_table_t *t = tables; t != nullptr; t = t->next) {
    // Skips rather than stops, because the tables of empty checks at the end do not continue the
    // rising order of offsets.
    if (t->offset >= buffer_size)
      continue;
    for (const header_check_t *c = t->buckets[buffer[t->offset]]; c != nullptr; c = c->next) {
      if (c->length > 0) {
        // The table's byte proves just one position, so the whole signature is bounded and
        // compared before its check is called.
        if ((uint64_t)c->offset + c->length > buffer_size || !same_bytes(buffer + c->offset, c->value, c->length))
          continue;
      }
      if (c->header_check(buffer, buffer_size, safe_header_only, current, new_record) != 0) {
        // Stored after the check, since a check may call reset_carve_record, which clears stats.
        new_record->stats = c->stats;
        return c->stats;
      }
    }
  }
  return nullptr;
}

} // namespace

format_stats_t *search_header_index(const carve_session *session, const uint8_t *buffer, unsigned buffer_size,
                                    unsigned safe_header_only, const carve_record_t *current,
                                    carve_record_t *new_record) {
  const check_table_t *tables = session->index.index_head;
  // Only the custom signatures' check reads the session while it runs; without them the search
  // does not touch the thread's target (it runs at every block).
  if (session->custom_signatures == nullptr)
    return search_tables(tables, buffer, buffer_size, safe_header_only, current, new_record);
  // The target is per thread and is put back on return, so header_check_custom sees this session
  // only during the search.
  const target_scope<const carve_session> target(search_target, session);
  return search_tables(tables, buffer, buffer_size, safe_header_only, current, new_record);
}

int data_check_size(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  (void)buffer;
  // Half the buffer is the newest block, not yet counted in size. With expected_size 12000 and a
  // buffer of 8192, size 4096 gives 8192 and goes on; size 8192 gives 12288 and stops. An
  // expected_size of 0 stops at once.
  if (record->size + buffer_size / 2 >= record->expected_size)
    return DATA_STOP;
  return DATA_CONTINUE;
}
