/*
 * Turns waypoint lines into a name-sorted graph and searches it for the cheapest way between two
 * points. A new link holds only its neighbour's name; Consolidate turns names into pointers and
 * distances, and FindRoute runs it first if a point was added since. The search keeps its state in
 * the points themselves, so a graph holds one search and one route at a time. BuildRoute leaves
 * the chosen links in the arrival fields, where GetMark reads them.
 */
#include "core/path_list.h"

#include <cmath>
#include <set>
#include <utility>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

double StraightDistance(const TqvLocation& a, const TqvLocation& b) {
  // In floating point: points a few kilometres apart would overflow 32-bit squares.
  double dn = static_cast<double>(a.NS) - static_cast<double>(b.NS);
  double dw = static_cast<double>(a.WE) - static_cast<double>(b.WE);
  double da = static_cast<double>(a.Altitude) - static_cast<double>(b.Altitude);
  return std::sqrt(dn * dn + dw * dw + da * da);
}

}  // namespace

// ---- TqvPathConnect -------------------------------------------------------------------

void TqvPathConnect::Parse(const std::string& ways) {
  Ways = ways;
  Weight = 1.0;
  Kind = TqvPathMoveKind::Walk;
  // Each word is read trimmed; an empty one names nothing.
  for (const std::string& word : SplitTrimmedPieces(ways, '/')) {
    // Each test is for a prefix, so "walking" is a walk too. The text "fly/weight:-3" ends as Fly
    // with weight 3.
    if (StartsText("walk", word)) {
      Kind = TqvPathMoveKind::Walk;
    } else if (StartsText("swim", word)) {
      Kind = TqvPathMoveKind::Swim;
    } else if (StartsText("fall", word)) {
      Kind = TqvPathMoveKind::Fall;
    } else if (StartsText("jump", word)) {
      Kind = TqvPathMoveKind::Jump;
    } else if (StartsText("warp", word)) {
      Kind = TqvPathMoveKind::Warp;
    } else if (StartsText("run", word)) {
      Kind = TqvPathMoveKind::Run;
    } else if (StartsText("fly", word)) {
      Kind = TqvPathMoveKind::Fly;
    } else if (StartsText("weig", word)) {
      std::string number, head;
      SplitAtFirst(word, ":", number, head, 1);
      double value = 0;
      // The absolute value keeps link costs from going below zero. FindRoute relies on it: nothing
      // can undercut the start's cost of 0, so the start never gets a predecessor.
      if (TryStrToFloat(number, value)) Weight = std::fabs(value);
    } else if (StartsText("ter", word)) {
      Terrain = 1;
    }
  }
}

// ---- TqvPathPoint ----------------------------------------------------------------------

void TqvPathPoint::AddConnection(const std::string& name, const std::string& ways) {
  auto link = std::make_unique<TqvPathConnect>();
  link->Parse(ways);
  Links.AddObject(name, link.release());
}

TqvPathConnect* TqvPathPoint::GetConnection(int index) const {
  if (index < 0 || index >= Links.Count()) return nullptr;
  return Links.ObjectAs<TqvPathConnect>(index);
}

std::string TqvPathPoint::GetConnectionName(int index) const {
  if (index < 0 || index >= Links.Count()) return std::string();
  return Links[index];
}

TqvPathPoint* TqvPathPoint::GetLinkedPoint(int index) {
  TqvPathConnect* link = GetConnection(index);
  if (link == nullptr || link->Target == nullptr) return nullptr;
  TqvPathPoint* target = link->Target;
  // These fields belong to the target, so two links into one point overwrite each other's values.
  // A caller must use or copy them before it asks for the next link.
  target->ArrivalWays = link->Ways;
  target->ArrivalDistance = link->Distance;
  target->ArrivalWeight = link->Weight;
  target->ArrivalKind = link->Kind;
  target->ArrivalTerrain = link->Terrain;
  return target;
}

std::string TqvPathPoint::GetConnectionNames() const {
  std::string names;
  for (int i = 0; i < Links.Count(); ++i) {
    TqvPathConnect* link = GetConnection(i);
    if (link == nullptr || link->Target == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += Links[i];
  }
  return names;
}

void TqvPathPoint::SetGoalDistance(const TqvLocation* location) {
  GoalDistance = location != nullptr ? StraightDistance(*this, *location) : 0;
}

// ---- TqvPathList -----------------------------------------------------------------------

TqvPathList::TqvPathList() { Points.SetSorted(true); }

TqvPathList::~TqvPathList() { Clear(); }

void TqvPathList::Clear() {
  // The route only borrows the points, so it goes before they are freed. Consolidated may stay
  // set: an empty graph has nothing to resolve.
  Route.clear();
  Points.Clear();
}

TqvPathPoint* TqvPathList::PointAt(int index) const { return Points.ObjectAs<TqvPathPoint>(index); }

bool TqvPathList::AddPoint(std::unique_ptr<TqvPathPoint>& point) {
  if (!point) return false;
  int index = 0;
  if (Points.Find(point->Name, index)) return false;
  // Copied first because the evaluation order of arguments is not fixed: release() could run
  // before point->Name is read.
  std::string name = point->Name;
  Points.AddObject(name, point.release());
  // Links already in the graph may name the new point, so the next FindRoute must resolve them
  // again.
  Consolidated = false;
  return true;
}

bool TqvPathList::AddPointFromLine(const std::string& line) {
  std::string text = Trim(line);
  if (text.size() < 2 || text[0] == '#') return false;
  try {
    // Every item is cut trimmed; an empty one adds nothing.
    std::vector<std::string> items = SplitTrimmedPieces(text, ',');
    std::string coords, name;
    // For "gate=10n 20w 0a,hall=walk" the first item gives the name gate and the coordinates "10n
    // 20w 0a"; the second, below, gives a link to hall with the ways "walk".
    SplitAtFirst(items[0], "=", coords, name, 1);
    if (name.empty()) return false;
    auto point = std::make_unique<TqvPathPoint>();
    point->Name = name;
    point->ParseLocation(coords, false);
    for (std::size_t i = 1; i < items.size(); ++i) {
      std::string ways, neighbour;
      SplitAtFirst(items[i], "=", ways, neighbour, 1);
      if (neighbour.empty()) continue;
      point->AddConnection(neighbour, ways);
    }
    // If the name is taken, the local pointer still owns the point and frees it.
    return AddPoint(point);
  } catch (const std::exception&) {
    return false;
  }
}

TqvPathPoint* TqvPathList::FindPoint(const std::string& name) const {
  int index = 0;
  return Points.Find(name, index) ? PointAt(index) : nullptr;
}

void TqvPathList::Consolidate() {
  for (int i = 0; i < Points.Count(); ++i) {
    TqvPathPoint* point = PointAt(i);
    for (int k = 0; k < point->Links.Count(); ++k) {
      TqvPathConnect* link = point->GetConnection(k);
      TqvPathPoint* target = FindPoint(point->Links[k]);
      link->Target = target;
      if (target != nullptr) {
        link->Distance = StraightDistance(*point, *target);
      } else if (OnMessage) {
        OnMessage(this, Format("consolidate for child %s of %s FAILED", point->Links[k], point->Name));
      }
    }
  }
  // Set even if some links failed: they keep a null target, which the search skips, and FindRoute
  // does not repeat their messages until another point is added.
  Consolidated = true;
}

bool TqvPathList::FindRoute(TqvPathPoint* start, TqvPathPoint* goal) {
  if (!Consolidated) Consolidate();
  Route.clear();
  if (start == nullptr || goal == nullptr) return false;
  if (Points.IndexOfObject(start) < 0 || Points.IndexOfObject(goal) < 0) return false;

  // Name order of every point: the open set is ordered by (estimate, name
  // order), which picks what a scan in name order keeping the first of equal
  // estimates would pick.
  for (int i = 0; i < Points.Count(); ++i) {
    TqvPathPoint* p = PointAt(i);
    p->Previous = nullptr;
    p->Next = nullptr;
    p->ArrivalWays.clear();
    // Cost and the via fields keep their old values; State 0 makes the search write them before it
    // reads them.
    p->State = 0;
  }
  auto orderOf = [this](const TqvPathPoint* p) {
    int index = 0;
    if (Points.Find(p->Name, index) && PointAt(index) == p) return index;
    return Points.IndexOfObject(p);
  };
  // Holds the pair under which each point sits in the open set, since an entry can only be erased
  // by its exact pair.
  std::vector<std::pair<double, int>> keyOf(static_cast<std::size_t>(Points.Count()));
  std::set<std::pair<double, int>> open;

  start->Cost = 0;
  start->SetGoalDistance(goal);
  start->ArrivalWeight = 1.0;
  start->ArrivalKind = TqvPathMoveKind::Walk;
  start->ArrivalTerrain = 0;
  start->viaSpec_.clear();
  start->viaDistance_ = 0;
  start->viaWeight_ = 1.0;
  start->viaKind_ = TqvPathMoveKind::Walk;
  start->viaTerrain_ = 0;
  start->State = 1;
  int startIndex = orderOf(start);
  keyOf[static_cast<std::size_t>(startIndex)] = {start->GetEstimate(), startIndex};
  open.insert(keyOf[static_cast<std::size_t>(startIndex)]);

  while (!open.empty()) {
    int index = open.begin()->second;
    open.erase(open.begin());
    TqvPathPoint* p = PointAt(index);
    // The goal counts as reached when it is taken out as the smallest entry, not when a link first
    // touches it: until then a cheaper way may replace its predecessor.
    if (p == goal) {
      BuildRoute(start, goal);
      return !Route.empty();
    }
    for (int k = 0; k < p->Links.Count(); ++k) {
      TqvPathPoint* q = p->GetLinkedPoint(k);
      if (q == nullptr) continue;
      // A link of length 100 and weight 3 out of a point with cost 50 gives 350.
      double cost = q->ArrivalDistance * q->ArrivalWeight + p->Cost;
      // Equal cost keeps the earlier predecessor. A closed point reached more cheaply is opened
      // again, which can happen because a weight below 1 makes a link cost less than its length.
      if (q->State != 0 && !(q->Cost > cost)) continue;
      int qi = orderOf(q);
      std::pair<double, int>& key = keyOf[static_cast<std::size_t>(qi)];
      // The old entry must go before key, a reference into keyOf, is overwritten; otherwise the
      // point would sit in the set twice.
      if (q->State == 1) open.erase(key);
      q->Previous = p;
      q->Cost = cost;
      q->SetGoalDistance(goal);
      q->viaSpec_ = q->ArrivalWays;
      q->viaDistance_ = q->ArrivalDistance;
      q->viaWeight_ = q->ArrivalWeight;
      q->viaKind_ = q->ArrivalKind;
      q->viaTerrain_ = q->ArrivalTerrain;
      q->State = 1;
      key = {q->GetEstimate(), qi};
      open.insert(key);
    }
    if (p->State == 1) open.erase(keyOf[static_cast<std::size_t>(index)]);
    p->State = 2;
  }
  return false;
}

void TqvPathList::BuildRoute(TqvPathPoint* start, TqvPathPoint* goal) {
  std::vector<TqvPathPoint*> back;
  // Bounded by the number of points: the predecessors form a chain back to the start.
  for (TqvPathPoint* p = goal; p != nullptr && static_cast<int>(back.size()) <= Points.Count(); p = p->Previous) {
    back.push_back(p);
    if (p == start) break;
  }
  // A chain that does not end at the start leaves Route empty, which FindRoute reports as false.
  if (back.empty() || back.back() != start) return;
  Route.assign(back.rbegin(), back.rend());
  for (std::size_t i = 0; i < Route.size(); ++i) {
    TqvPathPoint* p = Route[i];
    p->Next = i + 1 < Route.size() ? Route[i + 1] : nullptr;
    p->ArrivalWays = p->viaSpec_;
    p->ArrivalDistance = p->viaDistance_;
    p->ArrivalWeight = p->viaWeight_;
    p->ArrivalKind = p->viaKind_;
    p->ArrivalTerrain = p->viaTerrain_;
  }
}

bool TqvPathList::MakeMarks(const std::string& startName, const std::string& goalName) {
  return FindRoute(FindPoint(startName), FindPoint(goalName));
}

// Does not resolve links itself, so those not yet consolidated are missing from the answer.
std::string TqvPathList::GetConnections(const std::string& name) const {
  TqvPathPoint* point = FindPoint(name);
  return point != nullptr ? point->GetConnectionNames() : std::string();
}

std::string TqvPathList::GetMarkNames() const {
  std::string names;
  for (std::size_t i = 0; i < Route.size(); ++i) {
    if (i) names += ", ";
    names += Route[i]->Name;
  }
  return names;
}

bool TqvPathList::GetMark(int index, TqvLocation* location, std::uint8_t& terrain, double& weight,
                          TqvPathMoveKind& kind, std::string& name) const {
  // On false none of the outputs is touched.
  if (index < 0 || index >= CountMarks() || location == nullptr) return false;
  TqvPathPoint* p = Route[static_cast<std::size_t>(index)];
  location->Assign(p);
  name = p->Name;
  kind = p->ArrivalKind;
  weight = p->ArrivalWeight;
  terrain = p->ArrivalTerrain;
  return true;
}

}  // namespace qv
