/*
 * Puts the monitor's results on screen: the status line, the latest flights list, the fare and
 * below-target cells of the monitor list, and alerts by balloon or sound. It also forwards
 * recorded, marked and reloaded events to optional hooks.
 */
#include "monitor/list_face.h"

#include <system_error>

#include "platform/files.h"
#include "routes/route_store.h"

namespace vellora {

void AppendFlightRow(ListView& list, const FlightRow& flight) {
  const int row = list.AppendRow(Text());
  // The number follows the row's place in the list, so later pages number on.
  list.SetCell(row, kColumnFlightNumber, IntegerText(static_cast<std::int64_t>(row) + 1));
  list.SetCell(row, kColumnFlight, flight.flight);
  list.SetCell(row, kColumnDeparture, flight.departure);
  list.SetCell(row, kColumnArrival, flight.arrival);
  list.SetCell(row, kColumnFlightFare, flight.lowestPrice);
}

void ListFace::ShowStatus(const Text& text) { controls_.status_label.SetText(text); }

void ListFace::ClearFlights() { controls_.latest_flights.DeleteAllRows(); }

void ListFace::ShowFlight(const FlightRow& flight) {
  AppendFlightRow(controls_.latest_flights, flight);
}

void ListFace::ShowFare(int row, const Text& fare) {
  controls_.monitor_list.SetCell(row, kColumnLowestFare, fare);
}

void ListFace::ShowMark(int row, const Text& mark) {
  controls_.monitor_list.SetCell(row, kColumnBelowTarget, mark);
}

// The balloon text reads lines[0] to lines[3], so a balloon alert needs at least four lines.
// Balloon and sound modes return true; any other mode returns false.
bool ListFace::Alert(const Route& route, const std::vector<Text>& lines) {
  if (route.alert_mode == "气泡"_gbk) {
    const Text line_break = Text::FromGbk("\r\n");
    controls_.tray_icon.ShowBalloon(
        "发现特价机票"_gbk,
        lines[0] + line_break + lines[1] + line_break + lines[2] + line_break + lines[3],
        kAlertBalloonTimeoutMs);
    return true;
  }
  if (route.alert_mode == "音乐"_gbk) {
    // A sound still playing is this alert's too: it is not started twice.
    if (controls_.sound_player.IsPlaying()) return true;
    // When the sound file is missing, nothing plays, but the alert still counts as given.
    const std::filesystem::path sound = AlertSoundPath(controls_.run_dir, ProgramDirectory());
    std::error_code error;
    if (std::filesystem::is_regular_file(sound, error)) controls_.sound_player.PlayOnce(sound);
    return true;
  }
  return false;
}

void ListFace::RouteRecorded(const Text& route_id) {
  // Each hook is optional; an unset hook makes the event a no-op.
  if (hooks_.route_recorded) hooks_.route_recorded(route_id);
}

void ListFace::RouteMarked(const Text& route_id) {
  if (hooks_.route_marked) hooks_.route_marked(route_id);
}

void ListFace::RoutesReloaded() {
  if (hooks_.routes_reloaded) hooks_.routes_reloaded();
}

}  // namespace vellora
