#include "platform/sim/timeline.hpp"

#include <chrono>

#include "platform/sim/sim_scene.hpp"

namespace dirudo::platform::sim {

Timeline::Timeline(std::vector<TimelineStep> steps, const support::Clock& clock)
    : steps_(std::move(steps)), clock_(clock), start_(clock.now()) {}

double Timeline::seconds_now() const {
  return std::chrono::duration<double>(clock_.now() - start_).count();
}

namespace {
// The value of the last step at or before `now` that names the part; an
// empty list before any step does.
template <class Item, class Member>
std::optional<std::vector<Item>> part_at(const std::vector<TimelineStep>& steps, double now,
                                         Member member) {
  std::optional<std::vector<Item>> current = std::vector<Item>{};
  for (const auto& step : steps) {
    if (step.at > now) break;
    if (step.*member) current = *(step.*member);
  }
  return current;
}
}  // namespace

std::optional<std::vector<SimAudioProcess>> Timeline::audio_processes() const {
  return part_at<SimAudioProcess>(steps_, seconds_now(), &TimelineStep::audio_processes);
}

std::optional<std::vector<SimWindow>> Timeline::windows() const {
  return part_at<SimWindow>(steps_, seconds_now(), &TimelineStep::windows);
}

std::vector<SimAxTree> Timeline::accessibility() const {
  std::vector<SimAxTree> trees;
  const double now = seconds_now();
  for (const auto& step : steps_) {
    if (step.at > now) break;
    if (step.accessibility) trees = *step.accessibility;
  }
  return trees;
}

std::vector<AudioObjectId> TimelineAudioProcesses::read_process_object_list() {
  std::vector<AudioObjectId> ids;
  if (auto processes = timeline_.audio_processes()) {
    for (const auto& p : *processes) ids.push_back(p.object_id);
  }
  return ids;
}

std::optional<SimAudioProcess> TimelineAudioProcesses::find(AudioObjectId id) const {
  // Object 0 is an entry the platform did not fill: every read on it fails,
  // even when the list shows such an entry.
  if (id == 0) return std::nullopt;
  if (auto processes = timeline_.audio_processes()) {
    for (const auto& p : *processes) {
      if (p.object_id == id) return p;
    }
  }
  return std::nullopt;  // gone since the list was read: every read fails
}

std::optional<std::string> TimelineAudioProcesses::read_bundle_id(AudioObjectId id) {
  auto p = find(id);
  return p ? p->bundle_id : std::nullopt;
}

std::uint32_t TimelineAudioProcesses::read_is_running_input(AudioObjectId id) {
  auto p = find(id);
  return p ? p->running_input : 0;
}

std::int32_t TimelineAudioProcesses::read_pid(AudioObjectId id) {
  auto p = find(id);
  return p ? p->pid : 0;
}

std::optional<std::vector<RawWindow>> TimelineWindows::copy_window_list(WindowListOption option) {
  auto windows = timeline_.windows();
  if (!windows) return std::nullopt;
  std::vector<RawWindow> list;
  for (const auto& w : *windows) {
    if (option == WindowListOption::OnScreenOnly && !w.on_screen) continue;
    list.push_back(w.fields);
  }
  return list;
}

std::unique_ptr<WindowImage> TimelineWindows::capture_window_image(std::int32_t number) {
  const auto windows = timeline_.windows();
  if (!windows) return nullptr;
  for (const auto& w : *windows) {
    if (!w.fields.number.is_ok() || w.fields.number.value != number || !w.image) continue;
    const double width = w.fields.width.is_ok() ? w.fields.width.value : 0;
    const double height = w.fields.height.is_ok() ? w.fields.height.value : 0;
    return make_window_image(*w.image, width, height);
  }
  return nullptr;
}

}  // namespace dirudo::platform::sim
