// Checks of the graph rules every graph operation keeps.
#pragma once

#include <gtest/gtest.h>


class VeinGlowView;

// Success, or a failure naming the first broken rule:
//   1. a node is in at most one of the two lists, and every node of the lists (and nothing else)
//      has one entry in the node-connection map;
//   2. any two nodes of the lists share exactly one connection, which stands once in the array
//      of each of its ends and in no other array;
//   3. node1 has the smaller id;
//   4. a connection is will-remove exactly when one of its ends is condemned;
//   5. the live nodes are in increasing id order;
//   6. a node's array lists the connections to older nodes first, then those to younger nodes in
//      order of their birth;
//   7. both ends of every connection are in the graph;
//   8. every node's routing links are its own array, and it has a cost row with 0 at its own
//      number; every end of its connections has its number, and a valid row holds each
//      connection's cached cost at the other end's number;
//   9. a connection of the graph is flagged busy exactly when the network's busy table holds it,
//      the table holds it exactly when its weight is not 1.0, and it holds nothing else.
::testing::AssertionResult GraphInvariantsHold(VeinGlowView& view);
