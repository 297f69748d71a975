// The lock that runs queueing into one spool take in turn: the lock file
// queue.lock in the spool's mqueue directory (shared by both queues, like
// the queue number). Only those who may write into mqueue can create it,
// and it is readable only by the classes of users who may write there, so
// no outsider can open it to hold it. Every program that writes or removes
// queued pairs of the spool takes it around its work.
#pragma once

#include <sys/types.h>

#include <string_view>

inline constexpr const char kQueueLockName[] = "queue.lock";

// The mode of a lock file in a directory of mode `dir_mode`: read and write
// for each class of users that may write into the directory.
mode_t LockModeFor(mode_t dir_mode);

struct QueueLock {
  int fd = -1;
  bool held = false;  // false with fd >= 0: the file system has no locks; the run goes on without
};

// Opens (creating when needed) <dos_mqueue_dir>queue.lock and waits for it.
// When it is busy for more than a second, `on_long_wait` is called once (to
// say so) before the wait goes on. False with the errno in *err when the
// lock file cannot be opened or is not a regular file.
bool LockQueue(std::string_view dos_mqueue_dir, QueueLock& lock, void (*on_long_wait)(), int* err);
void UnlockQueue(QueueLock& lock);
