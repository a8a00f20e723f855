#!/usr/bin/node
// Decodes bytes with the WHATWG Encoding Standard's decoders, as browsers and Thunderbird
// read mail: Node's TextDecoder, strict (a byte it cannot read refuses the whole piece).
//
// Standard input: a JSON list of {"charset", "base64"}. Standard output: a JSON list in
// the same order, {"text"} for each piece read, {"error"} for each refused.
"use strict";

const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
    const pieces = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    const answers = pieces.map(({charset, base64}) => {
        try {
            const decoder = new TextDecoder(charset, {fatal: true});
            return {text: decoder.decode(Buffer.from(base64, "base64"))};
        } catch (error) {
            return {error: String(error)};
        }
    });
    process.stdout.write(JSON.stringify(answers));
});
