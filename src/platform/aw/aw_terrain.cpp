// Terrain: page queries and the node walk of a dump. A page query is answered
// by events only (26, then 27 per node, then 28 with the new sequence and
// whether the answer is complete); a refusal is its immediate result. A node
// walk gives the nodes after the caller's cursor (events 27), then callback
// 29; one with no node means the walk is over.
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace sim {

AttrMap TerrainNodeAttrs(const TerrainNode& node) {
  AttrMap attrs;
  attrs[AW_TERRAIN_PAGE_X] = Value::Int(node.pageX);
  attrs[AW_TERRAIN_PAGE_Z] = Value::Int(node.pageZ);
  attrs[AW_TERRAIN_NODE_X] = Value::Int(node.nodeX);
  attrs[AW_TERRAIN_NODE_Z] = Value::Int(node.nodeZ);
  attrs[AW_TERRAIN_NODE_SIZE] = Value::Int(node.size);
  attrs[AW_TERRAIN_NODE_TEXTURE_COUNT] = Value::Int(node.textureCount);
  attrs[AW_TERRAIN_NODE_HEIGHT_COUNT] = Value::Int(node.heightCount);
  attrs[AW_TERRAIN_NODE_TEXTURES] = Value::Data(node.textures);
  attrs[AW_TERRAIN_NODE_HEIGHTS] = Value::Data(node.heights);
  return attrs;
}

namespace {

// Why the instance cannot ask for terrain now (0 when it can): it must be in
// a world with terrain (build 39 and later, EnableTerrain on).
int TerrainRefusal(Call& call, Instance& inst, const char* name) {
  int rc = 0;
  if (call.platform().TakeFault(name, inst.id, rc)) return rc;
  if (int refusal = WorldRefusal(inst); refusal != 0) return refusal;
  const World& world = *inst.world;
  auto build = world.attrs.find(AW_WORLD_BUILD_NUMBER);
  auto enabled = world.attrs.find(AW_WORLD_ENABLE_TERRAIN);
  if (build == world.attrs.end() || build->second.i < 39 || enabled == world.attrs.end() || enabled->second.i == 0)
    return AW_RC_INVALID_REQUEST;
  return 0;
}

AttrMap PageAttrs(int pageX, int pageZ) {
  AttrMap attrs;
  attrs[AW_TERRAIN_PAGE_X] = Value::Int(pageX);
  attrs[AW_TERRAIN_PAGE_Z] = Value::Int(pageZ);
  return attrs;
}

}  // namespace

}  // namespace sim

// Sequence 0 asks for the whole page, another only for what changed since.
int aw_terrain_query(int page_x, int page_z, int sequence) {
  sim::Call call("aw_terrain_query",
                 qv::IntToStr(page_x) + "," + qv::IntToStr(page_z) + "," + qv::IntToStr(sequence));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  if (int rc = sim::TerrainRefusal(call, *inst, "aw_terrain_query"); rc != 0) return call.Done(rc);
  sim::Platform& p = call.platform();
  bool complete = true;
  int answer = 0;
  std::vector<sim::TerrainNode> nodes = inst->world->terrain.QueryNodes(page_x, page_z, sequence, complete, answer);
  p.QueueEvent(inst->id, AW_EVENT_TERRAIN_BEGIN, sim::PageAttrs(page_x, page_z), true);
  for (const sim::TerrainNode& node : nodes) p.QueueEvent(inst->id, AW_EVENT_TERRAIN_DATA, sim::TerrainNodeAttrs(node), true);
  sim::AttrMap end = sim::PageAttrs(page_x, page_z);
  end[AW_TERRAIN_SEQUENCE] = sim::Value::Int(answer);
  end[AW_TERRAIN_COMPLETE] = sim::Value::Bool(complete);
  p.QueueEvent(inst->id, AW_EVENT_TERRAIN_END, std::move(end), true);
  return call.Done(0);
}

// 288 to 292 give the last node the caller received (node size 0: none yet).
int aw_terrain_next(void) {
  sim::Call call("aw_terrain_next");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  const int pageX = call.Take(*inst, AW_TERRAIN_PAGE_X, sim::AttrType::Int).i;
  const int pageZ = call.Take(*inst, AW_TERRAIN_PAGE_Z, sim::AttrType::Int).i;
  const int nodeX = call.Take(*inst, AW_TERRAIN_NODE_X, sim::AttrType::Int).i;
  const int nodeZ = call.Take(*inst, AW_TERRAIN_NODE_Z, sim::AttrType::Int).i;
  const int size = call.Take(*inst, AW_TERRAIN_NODE_SIZE, sim::AttrType::Int).i;
  if (int rc = sim::TerrainRefusal(call, *inst, "aw_terrain_next"); rc != 0) return call.Done(rc);
  sim::Platform& p = call.platform();
  std::vector<sim::TerrainNode> nodes = inst->world->terrain.NodesAfter(pageX, pageZ, nodeX, nodeZ, size);
  sim::AttrMap last = sim::PageAttrs(pageX, pageZ);
  last[AW_TERRAIN_NODE_X] = sim::Value::Int(nodeX);
  last[AW_TERRAIN_NODE_Z] = sim::Value::Int(nodeZ);
  last[AW_TERRAIN_NODE_SIZE] = sim::Value::Int(size);
  for (const sim::TerrainNode& node : nodes) {
    sim::AttrMap attrs = sim::TerrainNodeAttrs(node);
    for (int a : {AW_TERRAIN_PAGE_X, AW_TERRAIN_PAGE_Z, AW_TERRAIN_NODE_X, AW_TERRAIN_NODE_Z, AW_TERRAIN_NODE_SIZE})
      last[a] = attrs[a];
    p.QueueEvent(inst->id, AW_EVENT_TERRAIN_DATA, std::move(attrs), true);
  }
  return call.Done(p.Answer(*inst, AW_CALLBACK_TERRAIN_NEXT, 0, std::move(last)));
}
