// Doc strings of the indexed collections: the classes tupledict and
// tuplelist, the members of tuplelist that carry one, and the
// module-level function multidict.
//
// Their layout: headings indented by two blanks, their texts by four, two
// closing blanks; in multidict's example the continuation lines are
// indented by thirteen.
#pragma once

namespace rz::docs {

// Documents the containers used to index model data and the function that splits one dictionary
// into several. A tupledict has a tuplelist as its keys, so the selection rules given for
// tuplelist explain both. Selection and membership tests rest on dictionaries built on first use,
// which is why the texts ask for scalar fields and offer clean().
inline constexpr char kTupledict[] = R"DOC(
  Custom Quelix class: tupledict is a subclass of dict where
  the keys are a tuplelist.
  )DOC";

// The printed counts follow from the four sample tuples: ('*', 3) keeps (1, 3) and (2, 3), so the
// header says 2 tuples, and a changed sample needs new counts.
inline constexpr char kTuplelist[] = R"DOC(
  Custom Quelix class: tuplelist is a subclass of list that is
  made for selecting the tuples whose fields hold given values.
  The tuples of one tuplelist all have the same length; a field
  given as the wildcard '*' matches anything:

    > tl = tuplelist([(1, 2), (1, 3), (2, 3), (2, 4)])
    > print(tl.select('*', '*'))
    <quelix.tuplelist (4 tuples, 2 values each):
     ( 1 , 2 )
     ( 1 , 3 )
     ( 2 , 3 )
     ( 2 , 4 )
    >
    > print(tl.select('*', 3))
    <quelix.tuplelist (2 tuples, 2 values each):
     ( 1 , 3 )
     ( 2 , 3 )
    >
    > print(tl.select(1, '*'))
    <quelix.tuplelist (2 tuples, 2 values each):
     ( 1 , 2 )
     ( 1 , 3 )
    >

  Selection compares fields by value through dictionaries, so store
  tuples of scalar values (numbers, strings) only.
  )DOC";

// Frees only derived data: the members stay, and the next select() or 'in' pays for a rebuild.
inline constexpr char kTuplelist_clean[] = R"DOC(
  ROUTINE:
    clean()

  PURPOSE:
    Release the selection indexes and the membership cache that select()
    and the 'in' operator build on first use. They take memory; they are
    built again when next needed.

  ARGUMENTS:
    None.

  RETURN VALUE:
    None.

  EXAMPLE:
    tl.clean()
  )DOC";

// On the sample list of kTuplelist, the second example gives (1, 3) and (2, 3).
inline constexpr char kTuplelist_select[] = R"DOC(
  ROUTINE:
    select(pattern)

  PURPOSE:
    Return the members whose fields match the pattern: one value per
    field, where the wildcard ('*') matches anything and a list matches
    any of its items.

  ARGUMENTS:
    pattern: one value (or a list of values) per tuple field.

  RETURN VALUE:
    A tuplelist of the matching members.

  EXAMPLE:
    tl.select(1, '*')
    tl.select([1, 2], 3)
  )DOC";

inline constexpr char kTuplelist___contains__[] = R"DOC(
  ROUTINE:
    __contains__(val)

  PURPOSE:
    Tell whether the tuplelist holds a member; answered from a dictionary
    of the members, so 'in' is fast inside loops.

  ARGUMENTS:
    val: the member to look for.

  RETURN VALUE:
    True or False.

  EXAMPLE:
    if (1, 2) in tl:
      print('found')
  )DOC";

// With n = 2 the example yields three results: the keys, dict1 with 1, 1, 1 and dict2 with 2, 3,
// 4.
inline constexpr char kModule_multidict[] = R"DOC(
  ROUTINE:
    multidict(data)

  PURPOSE:
    Split a single dictionary into multiple dictionaries.

  ARGUMENTS:
    data: A dictionary that maps each key to a list of 'n' values.

  RETURN VALUE:
    A list of the shared keys, followed by individual tupledicts.

  EXAMPLE:
    (keys, dict1, dict2) = multidict( {
             'key1': [1, 2],
             'key2': [1, 3],
             'key3': [1, 4] } )
  )DOC";

}  // namespace rz::docs
