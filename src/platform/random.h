// Pseudo-random numbers from 0 to 98, seeded from the time of day.
#pragma once

void SeedRandomFromClock();
int NextRandomBelow99();

// Tests fix the numbers by installing another source; nullptr restores the generator.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source);
