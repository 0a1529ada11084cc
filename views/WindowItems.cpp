// Which of the window's optional items show, from the review's state.

#include "views/WindowItems.h"

WindowItems windowItems(bool hasTransactions, bool reading, bool hasStatus) {
  WindowItems items;
  items.hint = !hasTransactions && !reading;
  items.spinner = reading;
  items.placeholder = !hasTransactions;
  items.statusLine = hasStatus;
  return items;
}
