/*
 * Evaluates the spring in closed form from the elapsed time, so skipped frames build up no error.
 */
#include "ui/design/spring.h"

#include <cmath>
#include <numbers>

namespace nurlo::ui {

double Spring::value(double elapsed) const {
  if (elapsed <= 0) return 0;
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = dampingFraction;
  const double decay = zeta * omega;
  // Needs a damping fraction below 1: at exactly 1 this is zero and the division below fails.
  const double omegaD = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-decay * elapsed) * (std::cos(omegaD * elapsed) + decay / omegaD * std::sin(omegaD * elapsed));
}

// The default values settle after about 0.56 seconds.
double Spring::settleTime() const {
  const double omega = 2 * std::numbers::pi / response;
  const double decay = dampingFraction * omega;
  const double omegaD = omega * std::sqrt(1 - dampingFraction * dampingFraction);
  // The envelope (1 + decay/ω_d)·e^(−decay·t) bounds the distance to 1.
  return std::log((1 + decay / omegaD) / 0.001) / decay;
}

}  // namespace nurlo::ui
