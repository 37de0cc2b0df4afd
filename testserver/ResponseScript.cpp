/*
 * Picks a scripted answer for each recorded request. Per path, queued one-shot responses are
 * served first, in order, then the standing rule; exact paths are tried before prefixes. One mutex
 * guards both maps. A rule is copied out and called only after the lock is released, so a slow
 * rule does not block other requests.
 */
#include "testserver/ResponseScript.h"

namespace plexora::testserver {

namespace {

constexpr int kScriptNotFound = 404;

}  // namespace

ResponseScript::Route& ResponseScript::routeFor(std::string path, Match match) {
  // Creates an empty route for a path seen for the first time.
  return match == Match::Exact ? exact_[std::move(path)] : prefixes_[std::move(path)];
}

void ResponseScript::setRule(std::string path, AnswerFunction answer, Match match) {
  std::lock_guard lock(mutex_);
  routeFor(std::move(path), match).rule = std::move(answer);
}

void ResponseScript::enqueue(std::string path, Response response, Match match) {
  std::lock_guard lock(mutex_);
  routeFor(std::move(path), match).queued.push_back(std::move(response));
}

void ResponseScript::clear() {
  std::lock_guard lock(mutex_);
  exact_.clear();
  prefixes_.clear();
}

Response ResponseScript::answerFor(const RecordedRequest& request) {
  AnswerFunction rule;
  {
    std::lock_guard lock(mutex_);
    auto takeFrom = [&](Route& route) {
      // A route with nothing queued and no rule is passed over, so an empty exact route falls
      // through to the prefixes.
      if (!route.queued.empty()) return true;
      rule = route.rule;
      return static_cast<bool>(rule);
    };
    Route* chosen = nullptr;
    if (auto exact = exact_.find(request.path); exact != exact_.end() && takeFrom(exact->second)) {
      chosen = &exact->second;
    } else {
      // In descending order a longer prefix comes before the shorter ones it
      // extends ("/a/b" before "/a").
      for (auto& [prefix, route] : prefixes_) {
        if (request.path.starts_with(prefix) && takeFrom(route)) {
          chosen = &route;
          break;
        }
      }
    }
    if (chosen && !chosen->queued.empty()) {
      Response next = std::move(chosen->queued.front());
      chosen->queued.pop_front();
      return next;
    }
  }
  // Called outside the lock, so the rule may take as long as it needs.
  if (rule) return rule(request);
  Response notFound;
  // No route had anything to give: an empty 404.
  notFound.status = kScriptNotFound;
  return notFound;
}

}  // namespace plexora::testserver
