// QuendrixGlo_c: the engine's global part. A module that renders nothing and holds, in one set per
// layer, what ties the voice architecture together: slot types, switches, routes and levels, the 24
// rows of the modulation matrix, unison spreads, analog variation and the editor's page selectors.
// It keeps programs of older versions loadable: its lists accept older entry texts, and a change
// moves three superseded parameters into their successors.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/coded_tables.h"
#include "framework/module_base.h"

class QuendrixGlo_c : public Part_c {
public:
    QuendrixGlo_c() = default;
    ~QuendrixGlo_c() override = default;

    // 'SYG2'.
    int32_t GetModuleCode() const override;
    // Creates or shares the row's set of 170 parameters per set and, once per set, defines them
    // and copies the definitions to every layer.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // The framework's notification, then the migration of the superseded parameters (the old
    // filter balance, effect-0 route and common spread into their successors) for index -1 or the
    // superseded index itself.
    bool ParameterChanged(int32_t set, int32_t index) override;

    const CodedEnuData_c& GetSourceTable() const { return sourceTable; }
    const CodedEnuData_c& GetDestinationTable() const { return destinationTable; }

private:
    // Moves the superseded values of one set; stops at the first step that finds no row.
    void MigrateSuperseded(int32_t set, int32_t index);
    void DefineOne(Parameter_c* p, int32_t index);

    CodedEnuData_c sourceTable;
    CodedEnuData_c destinationTable;
};
