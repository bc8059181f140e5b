#pragma once
// POSIX serial device layer (being written).
