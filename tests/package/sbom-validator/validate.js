// Checks CycloneDX 1.5 JSON bills of materials, as the packages carry them:
//   node validate.js <bom.cdx.json>...
// Each must pass CycloneDX's own strict JSON schema of 1.5 (as the standard's
// JavaScript library ships and applies it), every licence expression must be
// a valid SPDX expression of listed identifiers (or LicenseRef-), every
// package URL must parse, bom-refs must be unique and the dependency graph
// may name only them. Exits 1 when any file fails, naming what failed.
'use strict';

const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');
const parseSpdx = require('spdx-expression-parse');
const { PackageURL } = require('packageurl-js');

// Every component of the document, nested ones and pedigree ancestors too.
function* components(bom) {
    const pending = [];
    if (bom.metadata && bom.metadata.component) pending.push(bom.metadata.component);
    pending.push(...(bom.components || []));
    while (pending.length > 0) {
        const component = pending.shift();
        yield component;
        pending.push(...(component.components || []));
        if (component.pedigree) pending.push(...(component.pedigree.ancestors || []));
    }
}

function semanticFaults(bom) {
    const faults = [];
    const refs = new Set();
    for (const component of components(bom)) {
        const ref = component['bom-ref'];
        if (ref !== undefined) {
            if (refs.has(ref)) faults.push(`bom-ref ${ref} is given twice`);
            refs.add(ref);
        }
        for (const choice of component.licenses || []) {
            if (choice.expression === undefined) continue;
            try {
                parseSpdx(choice.expression);
            } catch (error) {
                faults.push(`${component.name}: licence "${choice.expression}" is no SPDX expression`);
            }
        }
        if (component.purl !== undefined) {
            try {
                PackageURL.fromString(component.purl);
            } catch (error) {
                faults.push(`${component.name}: "${component.purl}" is no package URL (${error.message})`);
            }
        }
    }
    for (const dependency of bom.dependencies || []) {
        for (const ref of [dependency.ref, ...(dependency.dependsOn || [])]) {
            if (!refs.has(ref)) faults.push(`the dependency graph names ${ref}, which no component is`);
        }
    }
    return faults;
}

async function check(file, validator) {
    const text = fs.readFileSync(file, 'utf8');
    const schemaErrors = await validator.validate(text);
    if (schemaErrors !== null) {
        return schemaErrors.map((e) => `schema: ${e.instancePath || '/'} ${e.message}`);
    }
    const bom = JSON.parse(text);
    if (bom.bomFormat !== 'CycloneDX' || bom.specVersion !== '1.5') {
        return [`not a CycloneDX 1.5 document (${bom.bomFormat} ${bom.specVersion})`];
    }
    return semanticFaults(bom);
}

async function main(files) {
    if (files.length === 0) {
        console.error('usage: node validate.js <bom.cdx.json>...');
        return 2;
    }
    // The library's name for CycloneDX 1.5 is its version string.
    const validator = new Validation.JsonStrictValidator('1.5');
    let failed = 0;
    for (const file of files) {
        const faults = await check(file, validator);
        if (faults.length === 0) {
            console.log(`valid CycloneDX 1.5: ${file}`);
        } else {
            failed += 1;
            console.error(`invalid: ${file}`);
            for (const fault of faults) console.error(`  ${fault}`);
        }
    }
    return failed === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (error) => {
    console.error(error);
    process.exitCode = 1;
});
