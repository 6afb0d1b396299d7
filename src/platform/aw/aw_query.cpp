// Property queries, cell iteration and the removal of every object.
//
// A query names a centre sector and what the client knows of the 3 x 3 (or
// 5 x 5) sectors around it: one sequence per sector. For every sector whose
// sequence the world has moved past, each cell changed since then is listed
// (event 3, event 4 per object, event 5; a cell emptied since is listed
// empty), whole sectors at a time; callback 7 then says whether every sector
// was listed. A client that knows a sequence the world never gave is sent the
// sector afresh. Cell iteration lists the one cell at the iterator (attribute
// 207) and answers through callback 22 with the next cell that holds objects,
// or reason 74 when none follows.
#include <vector>

#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrMap;
using sim::GridKey;
using sim::Value;

// Reason 464: a query (or a cell-scan block) is still unanswered.
constexpr int kRcQueryInProgress = 464;
// Reason 74: no more cells.
constexpr int kRcNoSuchCell = 74;

// The events of one cell, queued for the instance (world-scoped).
void QueueCell(sim::Platform& p, const sim::Instance& inst, const sim::World& world, const GridKey& cell) {
  const int x = cell.first * 1000, z = cell.second * 1000;
  AttrMap begin = sim::CellAttrs(world, x, z);
  p.QueueEvent(inst.id, AW_EVENT_CELL_BEGIN, begin, true);
  for (const sim::SimObject& o : world.objects.InCell(cell.first, cell.second)) {
    AttrMap record;
    sim::PutRecord(record, o);
    p.QueueEvent(inst.id, AW_EVENT_CELL_OBJECT, std::move(record), true);
  }
  AttrMap end;
  end[AW_CELL_X] = begin[AW_CELL_X];
  end[AW_CELL_Z] = begin[AW_CELL_Z];
  end[AW_CELL_SEQUENCE] = begin[AW_CELL_SEQUENCE];
  p.QueueEvent(inst.id, AW_EVENT_CELL_END, std::move(end), true);
}

// The answer callback of a query or a cell block; without the callback the
// call returns the outcome itself. False when a drop swallowed the answer.
bool QueueAnswer(sim::Platform& p, sim::Instance& inst, int callback, int rc, AttrMap attrs, int& result) {
  result = 0;
  if (p.callbacks.Get(callback) == nullptr) {
    inst.results = std::move(attrs);
    result = rc;
    return false;
  }
  return p.Queue(inst.id, true, callback, rc, std::move(attrs), true);
}

// Why the instance cannot start a query or a cell block now (0 when it can).
int Refusal(sim::Call& call, sim::Instance& inst, const char* name) {
  int rc = 0;
  if (call.platform().TakeFault(name, inst.id, rc)) return rc;
  if (int world = sim::WorldRefusal(inst); world != 0) return world;
  if (inst.queryRunning || inst.cellScanRunning) return kRcQueryInProgress;
  return 0;
}

// The query of a (2r+1) x (2r+1) block of sectors; known(i, j) is the client's
// sequence of sector (centre Z + i - r, centre X + j - r).
template <class Known>
int Query(const char* name, int sectorX, int sectorZ, int radius, Known known) {
  sim::Call call(name, qv::IntToStr(sectorX) + "," + qv::IntToStr(sectorZ));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  if (int rc = Refusal(call, *inst, name); rc != 0) return call.Done(rc);
  sim::Platform& p = call.platform();
  const sim::World& world = *inst->world;
  auto build = world.attrs.find(AW_WORLD_BUILD_NUMBER);
  if (radius > 1 && (build == world.attrs.end() || build->second.i <= 32)) return call.Done(AW_RC_NOT_AVAILABLE);

  int listed = 0;
  bool complete = true;
  for (int i = 0; i < 2 * radius + 1 && complete; ++i) {
    for (int j = 0; j < 2 * radius + 1; ++j) {
      const int sx = sectorX + j - radius, sz = sectorZ + i - radius;
      const int have = known(i, j);
      const int now = world.objects.SectorSequence(sx, sz);
      if (have == now) continue;
      std::vector<GridKey> cells = world.objects.CellsChangedSince(sx, sz, have > now ? 0 : have);
      if (cells.empty()) continue;
      // A round never splits a sector: the client would skip the rest of it.
      if (p.queryRoundSectors > 0 && listed == p.queryRoundSectors) {
        complete = false;
        break;
      }
      for (const GridKey& cell : cells) QueueCell(p, *inst, world, cell);
      ++listed;
    }
  }
  AttrMap attrs;
  attrs[AW_QUERY_COMPLETE] = Value::Bool(complete);
  inst->queryRunning = true;
  int result = 0;
  if (!QueueAnswer(p, *inst, AW_CALLBACK_QUERY, 0, std::move(attrs), result)) inst->queryRunning = false;
  return call.Done(result);
}

}  // namespace

int aw_query(int sector_x, int sector_z, int sequence[3][3]) {
  if (sequence == nullptr) return sim::Call("aw_query").Done(AW_RC_NULL_POINTER);
  return Query("aw_query", sector_x, sector_z, 1, [&](int i, int j) { return sequence[i][j]; });
}

// Worlds above build 32 only.
int aw_query_5x5(int sector_x, int sector_z, int sequence[5][5]) {
  if (sequence == nullptr) return sim::Call("aw_query_5x5").Done(AW_RC_NULL_POINTER);
  return Query("aw_query_5x5", sector_x, sector_z, 2, [&](int i, int j) { return sequence[i][j]; });
}

// The cell at the iterator, possibly empty, then callback 22 with the next one.
int aw_cell_next(void) {
  sim::Call call("aw_cell_next");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  const int iterator = call.Take(*inst, AW_CELL_ITERATOR, sim::AttrType::Int).i;
  if (int rc = Refusal(call, *inst, "aw_cell_next"); rc != 0) return call.Done(rc);
  sim::Platform& p = call.platform();
  const sim::World& world = *inst->world;
  std::int32_t cellX = 0, cellZ = 0;
  qv::SplitLongToWords(iterator, cellX, cellZ);
  QueueCell(p, *inst, world, {cellX, cellZ});
  GridKey next;
  const bool more = world.objects.NextCellAfter(cellX, cellZ, next);
  AttrMap attrs;
  attrs[AW_CELL_ITERATOR] = Value::Int(more ? qv::MakeLongFromWords(next.first, next.second) : 0);
  inst->cellScanRunning = true;
  int result = 0;
  if (!QueueAnswer(p, *inst, AW_CALLBACK_CELL_RESULT, more ? 0 : kRcNoSuchCell, std::move(attrs), result)) {
    inst->cellScanRunning = false;
  }
  return call.Done(result);
}

// Caretakers only. Callback 21, then event 11 with ObjectCount 0 to everyone in the world.
int aw_delete_all_objects(void) {
  sim::Call call("aw_delete_all_objects");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  int rc = 0;
  if (call.platform().TakeFault("aw_delete_all_objects", inst->id, rc)) return call.Done(rc);
  if (int world = sim::WorldRefusal(*inst); world != 0) return call.Done(world);
  sim::Platform& p = call.platform();
  sim::World& world = *inst->world;
  if (!world.IsCaretaker(inst->citizen)) {
    return call.Done(p.Answer(*inst, AW_CALLBACK_DELETE_ALL_OBJECTS, AW_RC_NOT_ALLOWED));
  }
  world.objects.RemoveAll();
  sim::CountObjects(world);
  const int result = p.Answer(*inst, AW_CALLBACK_DELETE_ALL_OBJECTS, 0);
  p.AnnounceWorld(world);
  return call.Done(result);
}
