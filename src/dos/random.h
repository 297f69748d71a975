// Pseudo-random numbers from 0 to 98, seeded from the time of day.
#pragma once

void SeedRandomFromClock();

// A number nobody can predict (the kernel's random source), for names that
// others must not be able to take first.
unsigned UnguessableNumber();
int NextRandomBelow99();

// Tests fix the numbers by installing another source; nullptr restores the generator.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source);
