#include "tunes/dos/speaker_tones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brellix {
namespace {

constexpr std::size_t kFewestHalfCycles = 4;

// Zero crossings, in samples, placed by linear interpolation between the two samples around
// each one.
std::vector<double> Edges(std::span<const std::int16_t> samples) {
  std::vector<double> edges;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const int a = samples[i - 1];
    const int b = samples[i];
    if ((a < 0) != (b < 0)) {
      edges.push_back(static_cast<double>(i - 1) + static_cast<double>(a) / (a - b));
    }
  }
  return edges;
}

bool SameSpacing(double a, double b) { return std::abs(a - b) <= std::max(1.0, 0.03 * b); }

struct Run {
  std::size_t first = 0;  // index of the first edge
  std::size_t last = 0;   // index of the last edge
  double half_cycle = 0;  // mean edge spacing, in samples
};

}  // namespace

std::vector<SpeakerTone> ListSpeakerTones(std::span<const std::int16_t> samples, int sample_rate) {
  const std::vector<double> edges = Edges(samples);
  std::vector<SpeakerTone> tones;
  if (edges.size() < 2) return tones;

  // Runs of edges at a steady spacing.
  std::vector<Run> runs;
  std::size_t first = 0;
  while (first + 1 < edges.size()) {
    double sum = edges[first + 1] - edges[first];
    std::size_t last = first + 1;
    while (last + 1 < edges.size() &&
           SameSpacing(edges[last + 1] - edges[last], sum / static_cast<double>(last - first))) {
      sum += edges[last + 1] - edges[last];
      ++last;
    }
    if (last - first >= kFewestHalfCycles) {
      runs.push_back({first, last, sum / static_cast<double>(last - first)});
    }
    first = last;
  }

  // Runs of one pitch split only by a stray edge, with no flat stretch between them, are one
  // tone.
  std::vector<Run> merged;
  for (const Run& run : runs) {
    if (!merged.empty()) {
      Run& previous = merged.back();
      const bool one_pitch =
          std::abs(run.half_cycle - previous.half_cycle) <= 0.02 * previous.half_cycle;
      bool flat = false;
      for (std::size_t k = previous.last; k < run.first; ++k) {
        flat = flat || edges[k + 1] - edges[k] >= 1.15 * previous.half_cycle;
      }
      if (one_pitch && !flat) {
        previous.last = run.last;
        previous.half_cycle = (edges[run.last] - edges[previous.first]) /
                              static_cast<double>(run.last - previous.first);
        continue;
      }
    }
    merged.push_back(run);
  }

  // Each tone reaches out over the odd edges next to it (the first half cycle still at the old
  // pitch, the cut at the end) as long as the wave is not flat for longer than a half cycle.
  const double ms_per_sample = 1000.0 / sample_rate;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const Run& run = merged[i];
    const double limit = 1.15 * run.half_cycle;
    const std::size_t floor = i == 0 ? 0 : merged[i - 1].last;
    const std::size_t ceiling = i + 1 == merged.size() ? edges.size() - 1 : merged[i + 1].first;
    std::size_t start = run.first;
    while (start > floor && edges[start] - edges[start - 1] < limit) --start;
    std::size_t end = run.last;
    while (end < ceiling && edges[end + 1] - edges[end] < limit) ++end;
    tones.push_back({edges[start] * ms_per_sample, (edges[end] - edges[start]) * ms_per_sample,
                     sample_rate / (2.0 * run.half_cycle)});
  }
  return tones;
}

}  // namespace brellix
