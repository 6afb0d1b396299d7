// Waypoint graphs: points read from path-file lines ("gate=10n 20w 0a,hall=walk,
// roof=fly/weight:3"), their named links resolved to points, and the cheapest
// route between two points found by a best-first search. A bot's script fills
// and queries one graph through its Path... commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/location.h"
#include "core/string_list.h"

namespace qv {

// How a route moves along a link.
enum class TqvPathMoveKind : std::uint8_t { Walk = 0, Run = 1, Fly = 2, Swim = 3, Fall = 4, Jump = 5, Warp = 6 };

class TqvPathPoint;
class TqvPathList;

// One link from a waypoint to a named neighbour.
class TqvPathConnect : public TObject {
 public:
  // Stores the text and reads its "/"-separated words: a kind word (walk, run,
  // fly, swim, fall, jump, warp), "weig...:<number>" (taken as its absolute
  // value; a number that does not read changes nothing), "ter..." (terrain
  // flag). Later words override earlier ones.
  void Parse(const std::string& ways);

  std::string Ways;
  TqvPathPoint* Target = nullptr;  // the neighbour once resolved; not owned
  double Distance = 0;             // location units
  double Weight = 1.0;
  TqvPathMoveKind Kind = TqvPathMoveKind::Walk;
  std::uint8_t Terrain = 0;
};

// One waypoint: a place, its links and the search's bookkeeping.
class TqvPathPoint : public TqvLocation {
 public:
  TqvPathPoint() = default;

  // Adds an unresolved link under the neighbour's name.
  void AddConnection(const std::string& name, const std::string& ways);
  // The resolved target of link index (nullptr outside the links or when
  // unresolved); the link's data are first copied into the target's arrival fields.
  TqvPathPoint* GetLinkedPoint(int index);
  std::string GetConnectionName(int index) const;
  TqvPathConnect* GetConnection(int index) const;
  int ConnectionCount() const { return Links.Count(); }
  // Names of the resolved links, joined by ", ".
  std::string GetConnectionNames() const;
  double GetEstimate() const { return Cost + GoalDistance; }
  // GoalDistance := straight 3D distance to the location's integer position.
  void SetGoalDistance(const TqvLocation* location);

  TqvPathPoint* Previous = nullptr;
  double Cost = 0;
  double GoalDistance = 0;
  TqvOList Links;  // neighbour names, each owning its TqvPathConnect
  std::string Name;
  std::string ArrivalWays;
  TqvPathPoint* Next = nullptr;
  std::uint8_t State = 0;  // 0 unvisited, 1 open, 2 closed
  double ArrivalDistance = 0;
  double ArrivalWeight = 1.0;
  TqvPathMoveKind ArrivalKind = TqvPathMoveKind::Walk;
  std::uint8_t ArrivalTerrain = 0;

 private:
  friend class TqvPathList;
  // The link by which the best path found so far reaches this point: the
  // arrival fields are overwritten by every link examined, so the route's own
  // link is kept here and put back into them once the route is built.
  std::string viaSpec_;
  double viaDistance_ = 0;
  double viaWeight_ = 1.0;
  TqvPathMoveKind viaKind_ = TqvPathMoveKind::Walk;
  std::uint8_t viaTerrain_ = 0;
};

// Messages of a graph: (sender, text).
using TqvOnPathMessage = std::function<void(TqvPathList*, const std::string&)>;

// A waypoint graph with its last route.
class TqvPathList {
 public:
  TqvPathList();
  ~TqvPathList();
  TqvPathList(const TqvPathList&) = delete;
  TqvPathList& operator=(const TqvPathList&) = delete;

  // Empties the route and frees every point.
  void Clear();
  // Takes the point under its name; false (the point is not taken) for a name
  // already present, ignoring case.
  bool AddPoint(std::unique_ptr<TqvPathPoint>& point);
  // Reads one path-file line into a new point. False, with nothing added, for
  // a line shorter than 2 characters or starting with "#", an empty point
  // name, a name already present or any failure.
  bool AddPointFromLine(const std::string& line);
  // Resolves every link by name and measures it; each link that names no
  // point gives one "consolidate for child %s of %s FAILED" message.
  void Consolidate();
  // The cheapest route from start to goal into the route list; false (route
  // empty) when either is absent or the goal cannot be reached.
  bool FindRoute(TqvPathPoint* start, TqvPathPoint* goal);
  bool MakeMarks(const std::string& startName, const std::string& goalName);
  TqvPathPoint* FindPoint(const std::string& name) const;
  int CountAll() const { return Points.Count(); }
  int CountMarks() const { return static_cast<int>(Route.size()); }
  // The resolved links of the named point, joined by ", "; empty for no such point.
  std::string GetConnections(const std::string& name) const;
  // The route's point names, start first, joined by ", ".
  std::string GetMarkNames() const;
  // Route point index: its place copied into location, with its name and the
  // kind, weight and terrain flag of the link the route takes into it (the
  // start: walk, 1 and off). False outside the route or without a location.
  bool GetMark(int index, TqvLocation* location, std::uint8_t& terrain, double& weight, TqvPathMoveKind& kind,
               std::string& name) const;
  void SetOnMessage(TqvOnPathMessage handler) { OnMessage = std::move(handler); }

  TqvOList Points;                   // sorted by name, ignoring case; owns the points
  std::vector<TqvPathPoint*> Route;  // start first; not owning
  TqvOnPathMessage OnMessage;
  bool Consolidated = false;

 private:
  TqvPathPoint* PointAt(int index) const;
  void BuildRoute(TqvPathPoint* start, TqvPathPoint* goal);
};

}  // namespace qv
